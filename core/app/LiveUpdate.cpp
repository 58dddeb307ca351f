/*
 * Holds three parts of the self-update: a client for the restaurant system's local API that reads
 * its version, a check against the update service that yields an offer, and the installer. The
 * offer carries the new version, the minimum Vorsel version and the package's SHA-256. The
 * installer downloads the package beside the running executable while hashing it, then checks the
 * digest and every zip entry. It unpacks into UpdateTMP under size and free-space limits, backs up
 * the executable, swaps the new one in with a rename and starts it, restoring the backup when the
 * start fails. AtualizarPrograma turns every failure into a result and removes what the attempt
 * left behind.
 */
#include "core/app/LiveUpdate.h"

#include "core/infra/Connection.h"
#include "core/infra/Crypto.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// --- the restaurant system's local API --------------------------------------

TApiConfigVorsel::TApiConfigVorsel(const QString& AUrlBase, IHttpClient& http) : FUrlBase(AUrlBase), FHttp(&http) {}

TApiConfigVorsel::~TApiConfigVorsel() = default;

namespace {
// The update package download: its whole time.
constexpr int kPrazoPacoteMs = 60 * 60 * 1000;

// Builds the {erro, statuscode} object kept in FResultRequestErro and logged; statuscode is empty
// for a transport failure.
QString JsonErro(const QString& erro, const QString& statusCode) {
  QJsonObject o;
  o["erro"] = erro;
  o["statuscode"] = statusCode;
  return FormatarJSON(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

}  // namespace

// Asks the local API's v1/listdados for its data and returns the version it reports;
// FResultResposta keeps the raw text of every reply, errors included. A transport failure (status
// 0) is logged and thrown as THttpError. A non-200 status or a body that is not a JSON object is
// logged, and those cases and an empty body return the version held from before, leaving FVersion
// unchanged.
QString TApiConfigVorsel::GetConfigs() {
  THttpRequest req;
  // The slash is added only when the base lacks one, so a base with or without a trailing slash
  // gives the same address.
  req.Url = FUrlBase + (FUrlBase.endsWith('/') ? "" : "/") + "v1/listdados";
  req.Accept = "application/json";
  req.ContentType = "application/x-www-form-urlencoded";
  req.TimeoutMs = 5000;
  const THttpResponse resp = FHttp->Send(req);
  FResultResposta = resp.Text();

  if (resp.StatusCode == 0) {
    FResultRequestErro = JsonErro(resp.Error, "");
    GravarLogSeguro("", FResultRequestErro, "", "QT");
    throw THttpError(resp.Error, 0);
  }
  if (resp.StatusCode != 200) {
    // Without a reason phrase the text falls back to the bare code, e.g. "HTTP 503".
    const QString texto = resp.ReasonPhrase.isEmpty() ? QString("HTTP %1").arg(resp.StatusCode) : resp.ReasonPhrase;
    FResultRequestErro = JsonErro(texto, QString::number(resp.StatusCode));
    GravarLogSeguro("", FResultRequestErro, QString::number(resp.StatusCode), "QT");
    return FVersion;
  }
  if (resp.Body.trimmed().isEmpty()) return FVersion;

  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body, &erro);
  if (!doc.isObject()) {
    FResultRequestErro = JsonErro("Resposta inválida: " + erro.errorString(), "200");
    GravarLogSeguro("", FResultRequestErro, "200", "QT");
    return FVersion;
  }
  FResultRequestJSON = FormatarJSON(resp.Text());
  const QJsonValue versao = doc.object().value("versao");
  FVersion = TextoJson(versao);
  return FVersion;
}

// Serialises every field under its own property name; AssignFromJSON reads the same names back.
QJsonObject TApiConfigVorsel::AsJSONObject() const {
  QJsonObject o;
  o["UrlBase"] = FUrlBase;
  o["Version"] = FVersion;
  o["VersionMinimalVorsel"] = FVersionMinimalVorsel;
  o["ResultRequestErro"] = FResultRequestErro;
  o["ResultRequestJSON"] = FResultRequestJSON;
  o["ResultResposta"] = FResultResposta;
  return o;
}

QString TApiConfigVorsel::AsJSON(bool identar, bool /*utc: the object holds no date*/) const {
  return QString::fromUtf8(QJsonDocument(AsJSONObject()).toJson(identar ? QJsonDocument::Indented
                                                                         : QJsonDocument::Compact));
}

// Text that does not parse gives an empty object, which leaves every field as it was.
void TApiConfigVorsel::AssignFromJSON(const QString& json) {
  AssignFromJSON(QJsonDocument::fromJson(json.toUtf8()).object());
}

// Each field keeps its current value when its key is missing or not a string, so a partial object
// updates only what it carries.
void TApiConfigVorsel::AssignFromJSON(const QJsonObject& json) {
  FUrlBase = json.value("UrlBase").toString(FUrlBase);
  FVersion = json.value("Version").toString(FVersion);
  FVersionMinimalVorsel = json.value("VersionMinimalVorsel").toString(FVersionMinimalVorsel);
  FResultRequestErro = json.value("ResultRequestErro").toString(FResultRequestErro);
  FResultRequestJSON = json.value("ResultRequestJSON").toString(FResultRequestJSON);
  FResultResposta = json.value("ResultResposta").toString(FResultResposta);
}

// The local API sits on the server's address at the port taken from the installation settings,
// always with a trailing slash.
QString UrlApiVorsel() {
  return QString("http://%1:%2/").arg(IPServer()).arg(Instalacao::PortaApiVorsel());
}

// Drops every dot, trims, then reads an integer, e.g. "2024.02.02" gives 20240202. Text that is
// not a number after that, or that overflows int, gives 0 with *ok false; ok may be null.
int VersaoSemPontos(const QString& versao, bool* ok) {
  QString digitos = versao;
  digitos.remove('.');
  bool convertido = false;
  const int valor = digitos.trimmed().toInt(&convertido);
  if (ok) *ok = convertido;
  return convertido ? valor : 0;
}

// Splits the first eight characters as 4.2.2, e.g. "20240202" gives "2024.02.02". Nothing is
// checked, so shorter text gives short or empty parts: "2024" gives "2024..".
QString VersaoComPontos(const QString& versao) {
  return versao.mid(0, 4) + "." + versao.mid(4, 2) + "." + versao.mid(6, 2);
}

// --- the update check --------------------------------------------------------

QString TOfertaAtualizacao::TextoNews() const {
  return QString::fromUtf8("Disponível nova versão! Para atualizar, será necessário ter no mínimo o Vorsel na versão: ") +
         VersaoMinimaVorsel;
}

namespace {

// Opens every log line written by the update check.
const QString kLogChecagem = QStringLiteral("Obtendo dados do Vorsel | ");

// Accepts exactly 64 hex digits in either case; callers compare lower-cased.
bool Sha256Valido(const QString& s) {
  static const QRegularExpression hex("^[0-9A-Fa-f]{64}$");
  return hex.match(s).hasMatch();
}

// A transport error text as it may be logged: the token, which travels in the
// address, never appears.
QString SemToken(QString texto, const QString& token) {
  // An empty token leaves the text as it is.
  if (token.isEmpty()) return texto;
  // The token is masked both as written and percent-encoded, since an address carries it encoded
  // and an error text may quote that address.
  texto.replace(token, MascararSegredo(token));
  texto.replace(QString::fromLatin1(QUrl::toPercentEncoding(token)), MascararSegredo(token));
  return texto;
}

}  // namespace

// Asks the update service whether a version newer than versaoTrevalin exists and fills the offer
// step by step. Enviada is set once the request goes out and StatusCode from the reply; Oferecida
// is set only when a 200 reply carries "descricao". Each early exit returns the offer as filled so
// far, so the caller tells the cases apart by these fields. The token is the config table's AUTENT
// decrypted, and it is sent alongside the installation's basic credentials.
TOfertaAtualizacao ChecarAtualizacaoServico(const QString& urlApi, const QString& versaoTrevalin,
                                            IConnectionFactory& banco, IHttpClient& http) {
  TOfertaAtualizacao oferta;
  if (urlApi.trimmed().isEmpty()) {
    GravarLogSeguro("", kLogChecagem + "\rErro: endereço do serviço de atualização não configurado "
                                       "(Instalacao.ini [ATUALIZACAO] URL)",
                    "", "QT");
    return oferta;
  }

  QString autent;
  {
    // The block ends the connection's scope before the request is sent.
    auto conn = banco.Conexao();
    QSqlQuery q = conn->Exec("SELECT AUTENT FROM config ORDER BY COD LIMIT 1");
    // Only the row with the lowest COD is read; with no row autent stays empty.
    if (q.next()) autent = q.value(0).toString();
  }
  const QString token = CriptografarAES("D", autent);
  // An empty decrypted token ends the check before anything is sent, and the log shows the token
  // as blank.
  if (token.isEmpty()) {
    GravarLogSeguro("", kLogChecagem + "\r Token: ", "", "QT");
    return oferta;
  }

  QUrlQuery query;
  query.addQueryItem("programa", "TREVALIN");
  query.addQueryItem("token", token);
  query.addQueryItem("versao", versaoTrevalin);
  QString base = urlApi.trimmed();
  while (base.endsWith('/')) base.chop(1);
  THttpRequest req;
  req.Url = MontarUrl(base, {"atualizacoes", "checar"}, query);
  req.Accept = "application/json";
  req.ContentType = "application/x-www-form-urlencoded";
  // The user falls back to "quorna" when the setting is absent; the password is read with no
  // fallback given.
  req.BasicUser = Instalacao::Valor("ATUALIZACAO", "USUARIO", "quorna");
  req.BasicPassword = Instalacao::Valor("ATUALIZACAO", "SENHA");
  const THttpResponse resp = http.Send(req);
  oferta.Enviada = true;
  oferta.StatusCode = resp.StatusCode;
  // Status 0 is a transport failure: only the masked error is logged, and Oferecida stays false.
  if (resp.StatusCode == 0) {
    GravarLogSeguro("", kLogChecagem + "\rErro: " + SemToken(resp.Error, token), "", "QT");
    return oferta;
  }
  // Every reply that has a status is logged, with the token masked, before the status is judged.
  GravarLogSeguro("",
                  kLogChecagem + "\r Token: " + MascararSegredo(token) + "\r Retorno: " + SemToken(resp.Text(), token),
                  QString::number(resp.StatusCode), "QT");
  if (resp.StatusCode != 200) return oferta;

  // A body that is not a JSON object gives an empty object and so no offer.
  const QJsonObject o = QJsonDocument::fromJson(resp.Body).object();
  if (!o.contains("descricao")) return oferta;
  oferta.Oferecida = true;
  oferta.Descricao = TextoJson(o.value("descricao"));
  // Versions arrive without dots and are stored dotted; GVersaoMinimaVorsel turns the dotted form
  // back into a number, e.g. "20240202" becomes "2024.02.02" and then 20240202.
  oferta.VersaoNova = VersaoComPontos(TextoJson(o.value("versao")));
  oferta.VersaoMinimaVorsel = VersaoComPontos(TextoJson(o.value("versaoMinimaVorsel")));
  oferta.GVersaoMinimaVorsel = VersaoSemPontos(oferta.VersaoMinimaVorsel);
  const QString sha = TextoJson(o.value("sha256")).trimmed();
  // An absent or malformed digest leaves Sha256 empty; a valid one is stored lower-case.
  if (Sha256Valido(sha)) oferta.Sha256 = sha.toLower();
  return oferta;
}

// --- installing a package ----------------------------------------------------

QString UrlPacoteAtualizacao(const QString& urlPacote, const QString& versaoNova) {
  QString base = urlPacote.trimmed();
  while (base.endsWith('/')) base.chop(1);
  // The package is at <base>/Arquivos/Update/trevalin/<versaoNova>/Trevalin.zip, with the version
  // used exactly as given.
  return MontarUrl(base, {"Arquivos", "Update", "trevalin", versaoNova, "Trevalin.zip"});
}

namespace {

struct TEntradaZip {
  QString Nome;
  qint64 Tamanho = 0;  // uncompressed, as the zip declares it
};

// Reads the zip's directory without extracting anything. It rejects the whole package at the first
// entry that could land outside the target folder (empty, starting with '/', absolute, with a
// drive letter, a backslash or a ".." segment) or that is a symbolic link. Every read failure
// throws TError.
std::vector<TEntradaZip> LerEntradas(const QString& zipFileName) {
  QuaZip zip(zipFileName);
  if (!zip.open(QuaZip::mdUnzip)) throw TError("O pacote não é um arquivo zip válido");
  static const QRegularExpression unidade("^[A-Za-z]:");
  std::vector<TEntradaZip> entradas;
  for (bool mais = zip.goToFirstFile(); mais; mais = zip.goToNextFile()) {
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info)) throw TError("Entrada ilegível no pacote");
    const QString& nome = info.name;
    const bool fora = nome.isEmpty() || nome.startsWith('/') || nome.contains('\\') || QDir::isAbsolutePath(nome) ||
                      unidade.match(nome).hasMatch() || nome.split('/').contains("..");
    if (fora) throw TError("Entrada fora da pasta de atualização no pacote: " + nome);
    if (info.isSymbolicLink()) throw TError("Link simbólico no pacote: " + nome);
    // Declared sizes are capped at 2^62, so the cast to qint64 stays non-negative even for a size
    // near 2^64.
    entradas.push_back({nome, static_cast<qint64>(std::min<quint64>(info.uncompressedSize, quint64(1) << 62))});
  }
  // The loop ends the same way at the last entry and on a read error; only the zip's error state
  // tells the two apart.
  if (zip.getZipError() != UNZ_OK) throw TError("O pacote está corrompido");
  zip.close();
  return entradas;
}

QString TextoLimite(qint64 limite) {
  return QString("O pacote descompactado passa do limite de %1 bytes: atualização recusada").arg(limite);
}

// The bytes free for a new file in pasta (or in the nearest folder above it
// that exists); -1 when the file system does not tell.
qint64 EspacoLivreEm(const QString& pasta) {
  QFileInfo info(pasta);
  // Walks up through the parents until one exists; the root test and the path comparison stop the
  // walk at the top, so it cannot loop.
  while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
    info = QFileInfo(info.absolutePath());
  const QStorageInfo disco(info.absoluteFilePath());
  return disco.isValid() && disco.isReady() ? disco.bytesAvailable() : -1;
}

}  // namespace

// Only the names from LerEntradas, with the same checks and the same throws.
QStringList EntradasZipSeguras(const QString& zipFileName) {
  QStringList nomes;
  for (const TEntradaZip& e : LerEntradas(zipFileName)) nomes << e.Nome;
  return nomes;
}

// Unpacks in two passes. The first adds up the declared sizes against limiteBytes and the free
// space before any file is written. The second extracts, counting the bytes really read, so data
// larger than its declared size is stopped as well. Each file goes through a QSaveFile and takes
// its place only when whole, so an error leaves earlier files complete and the failing one absent.
// gravacao and espacoLivre stand in for the local writer and the free-space probe when given.
void DescompactarZip(const QString& ZipFileName, const QString& Path, qint64 limiteBytes,
                     const std::function<qint64(const QString&)>& espacoLivre, TAcessoArquivosReal* gravacao) {
  TAcessoArquivosReal real;
  TAcessoArquivosReal& disco = gravacao ? *gravacao : real;
  // Nothing is written for an unsafe package, nor for one that would not fit.
  qint64 total = 0;
  for (const TEntradaZip& e : LerEntradas(ZipFileName)) {
    // Compared as limit minus total, so the running sum never has to pass the limit to be tested;
    // e.g. with a limit of 100 and 70 counted, an entry of 40 fails because 40 > 30.
    if (e.Tamanho > limiteBytes - total) throw TError(TextoLimite(limiteBytes));
    total += e.Tamanho;
  }
  const qint64 livre = espacoLivre ? espacoLivre(Path) : EspacoLivreEm(Path);
  // A free space of -1 (unknown) skips this check instead of refusing the package.
  if (livre >= 0 && total > livre)
    throw TError(QString("Espaço livre insuficiente em %1 para descompactar o pacote: %2 bytes necessários, %3 livres")
                     .arg(Path)
                     .arg(total)
                     .arg(livre));

  QuaZip zip(ZipFileName);
  if (!zip.open(QuaZip::mdUnzip)) throw TError("O pacote não é um arquivo zip válido");
  const QDir destino(Path);
  qint64 escritos = 0;
  for (bool mais = zip.goToFirstFile(); mais; mais = zip.goToNextFile()) {
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info)) throw TError("Entrada ilegível no pacote");
    const QString& nome = info.name;
    // The first pass has already refused names that climb out of Path.
    const QString alvo = destino.filePath(nome);
    // Entries ending in '/' are folders: they are created and nothing is read from them.
    if (nome.endsWith('/')) {
      if (!QDir().mkpath(alvo)) throw TError("Não foi possível criar a pasta " + alvo);
      continue;
    }
    // Parent folders are made even when the zip lists no folder entry for them.
    if (!QDir().mkpath(QFileInfo(alvo).absolutePath())) throw TError("Não foi possível criar a pasta de " + alvo);
    QuaZipFile entrada(&zip);
    if (!entrada.open(QIODevice::ReadOnly)) throw TError("Não foi possível ler " + nome + " no pacote");
    QSaveFile saida(alvo);
    if (!saida.open(QIODevice::WriteOnly)) throw TError("Não foi possível gravar " + alvo + ": " + saida.errorString());
    // The sizes above are what the zip says; the bytes that really come are
    // counted here.
    quint64 daEntrada = 0;
    QByteArray bloco;
    // Reads in 64 KiB blocks; an empty read ends the entry, whether at its end or on an error, and
    // the check after the loop separates the two.
    while (!(bloco = entrada.read(1 << 16)).isEmpty()) {
      daEntrada += static_cast<quint64>(bloco.size());
      escritos += bloco.size();
      if (daEntrada > info.uncompressedSize)
        throw TError("Entrada maior que o tamanho declarado no pacote: " + nome + ": atualização recusada");
      // escritos runs across all entries, so the limit holds for the package as a whole, not for
      // each file.
      if (escritos > limiteBytes) throw TError(TextoLimite(limiteBytes));
      QString erro;
      if (!disco.EscreverParte(saida, bloco, &erro)) throw TError("Não foi possível gravar " + alvo + ": " + erro);
    }
    // An entry counts as read only when no error occurred and its end was reached. Closing runs
    // minizip's own end check (the CRC), so the error state is read again after close.
    const bool lida = entrada.getZipError() == UNZ_OK && entrada.atEnd();
    entrada.close();
    if (!lida || entrada.getZipError() != UNZ_OK) throw TError("Entrada corrompida no pacote: " + nome);
    // Only a copy whole on disk takes its place: a full disk can fail the
    // last flush, and the commit alone would not always say so.
    QString erro;
    if (!disco.ConcluirCopia(saida, static_cast<qint64>(daEntrada), &erro))
      throw TError("Não foi possível gravar " + alvo + ": " + erro);
  }
  if (zip.getZipError() != UNZ_OK) throw TError("O pacote está corrompido");
}

namespace {

bool SubstituirArquivo(const QString& de, const QString& para) {
  // rename(2) puts the file in place in one step, replacing the old one.
  return std::rename(QFile::encodeName(de).constData(), QFile::encodeName(para).constData()) == 0;
}

// Puts a copy of origem over alvo: copied beside alvo first (same folder, so
// the last step is one rename), with alvo's permissions.
void ColocarNoLugar(const TOpcoesAtualizacao& o, const QString& origem, const QString& alvo) {
  const QFileInfo info(alvo);
  // The copy is named "." + file name + ".novo" in alvo's folder, e.g. ".app.novo" beside "app";
  // RemoverSobrasAntigas clears the same name.
  const QString preparado = info.absoluteDir().filePath("." + info.fileName() + ".novo");
  // A leftover from an earlier attempt is removed first, because QFile::copy does not overwrite.
  QFile::remove(preparado);
  if (!QFile::copy(origem, preparado)) throw TError("Não foi possível copiar " + origem + " para " + preparado);
  // Taking alvo's permissions keeps the executable bits of the file being replaced.
  QFile::setPermissions(preparado, QFile::permissions(alvo));
  // o.Substituir, when set, replaces the rename.
  const auto substituir = o.Substituir ? o.Substituir : SubstituirArquivo;
  if (!substituir(preparado, alvo)) {
    // On failure the prepared copy is removed before the error is thrown.
    QFile::remove(preparado);
    throw TError("Não foi possível substituir " + alvo);
  }
}

// What an update writes besides the backup, to be removed when it fails.
struct TSobras {
  QString PastaTmp;  // "UpdateTMP", once this update has started filling it
  QString Pacote;    // the package kept as "Trevalin.zip"
};

// What an update cut short (a kill, a power cut) leaves beside the
// executable: the partial download and the prepared copy.
void RemoverSobrasAntigas(const QDir& pasta, const QString& nomeExe) {
  // The pattern matches the QTemporaryFile names made from "Trevalin.zip.XXXXXX" (six characters
  // after the dot); hidden files are included.
  for (const QString& nome : pasta.entryList({"Trevalin.zip.??????"}, QDir::Files | QDir::Hidden))
    QFile::remove(pasta.filePath(nome));
  QFile::remove(pasta.filePath("." + nomeExe + ".novo"));
}

// The package into pacote (a temporary file beside the executable, open and
// closed here), under LimitePacoteBytes, read off the wire only as fast as
// the disk takes it; a package that did not come whole, or a write that
// failed, is an error. Returns its SHA-256, hashed on the way.
QByteArray BaixarPacote(const TOpcoesAtualizacao& o, IHttpClient& http, QTemporaryFile& pacote) {
  if (!pacote.open()) throw TError("Não foi possível criar o arquivo do pacote: " + pacote.errorString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  bool gravou = true;
  bool comecou = false;
  THttpRequest req;
  req.Url = UrlPacoteAtualizacao(o.UrlPacote, o.VersaoNova);
  req.Accept = "text/html, */*";
  req.Header("User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
  req.TimeoutMs = o.TimeoutMs;
  // A package is large and may come slowly; it goes to a file, not to memory.
  req.PrazoMs = kPrazoPacoteMs;
  req.LimiteBytes = o.LimitePacoteBytes;
  const THttpResponse resp = http.Baixar(
      req,
      [&](const QByteArray& pedaco) {
        // A short write clears gravou and returns false to Baixar; a block is hashed only once it
        // is written in full, so the digest covers exactly the bytes on disk.
        if (pacote.write(pedaco) != pedaco.size()) return gravou = false;
        hash.addData(pedaco);
        return true;
      },
      [&](qint64 recebidos, qint64 total) {
        // InicioDownload gets the announced total once, at the first progress report; every report
        // then goes to ProgressoDownload.
        if (!comecou) {
          comecou = true;
          if (o.InicioDownload) o.InicioDownload(total);
        }
        if (o.ProgressoDownload) o.ProgressoDownload(recebidos);
      });
  // A failed write is reported ahead of any transfer error or HTTP status.
  if (!gravou) throw TError("Não foi possível gravar o pacote: " + pacote.errorString());
  if (!resp.Error.isEmpty()) throw TError("Falha ao baixar o pacote: " + resp.Error);
  if (resp.StatusCode != 200)
    throw TError(QString("Falha ao baixar o pacote: HTTP %1 %2").arg(resp.StatusCode).arg(resp.ReasonPhrase).trimmed());
  bool temTamanho = false;
  const qint64 tamanho = resp.HeaderValue("Content-Length").toLongLong(&temTamanho);
  // The flush pushes buffered bytes into the file, and a failure there is also a write error.
  if (!pacote.flush()) throw TError("Não foi possível gravar o pacote: " + pacote.errorString());
  // Content-Length is compared only when it is present and no Content-Encoding is set, since an
  // encoded body's length can differ from the bytes stored; e.g. a Content-Length of 1000 with 900
  // bytes in the file fails.
  if (temTamanho && resp.HeaderValue("Content-Encoding").isEmpty() && tamanho != pacote.size())
    throw TError("Falha ao baixar o pacote: download incompleto");
  pacote.close();
  return hash.result();
}

// Runs the install steps in order and throws TError at the first failure. sobras is filled as the
// steps leave files behind, so AtualizarPrograma can remove them. An existing executable, a
// package address and a well-formed SHA-256 are checked before leftovers are cleared or anything
// is downloaded.
void Executar(const TOpcoesAtualizacao& o, IHttpClient& http, TSobras& sobras) {
  auto status = [&](const QString& texto) {
    if (o.Status) o.Status(texto);
  };
  const QFileInfo exe(o.Executavel);
  if (o.Executavel.isEmpty() || !exe.isFile()) throw TError("Executável em uso não encontrado: " + o.Executavel);
  const QString caminhoExe = exe.absoluteFilePath();
  const QString nomeExe = exe.fileName();
  const QDir pasta = exe.absoluteDir();
  if (o.UrlPacote.trimmed().isEmpty())
    throw TError("Endereço do pacote não configurado (Instalacao.ini [ATUALIZACAO] URLPACOTE)");
  if (!Sha256Valido(o.Sha256)) throw TError("A oferta não traz o SHA-256 do pacote: atualização recusada");
  // Leftovers from an attempt that was cut short are cleared before the new temporary file is
  // created beside them.
  RemoverSobrasAntigas(pasta, nomeExe);

  // 1. Download into a temporary file beside the executable, hashed on the way.
  status("Baixando Trevalin...");
  // QTemporaryFile replaces XXXXXX with a unique suffix and deletes the file when it goes out of
  // scope, unless it is kept below.
  QTemporaryFile pacote(pasta.filePath("Trevalin.zip.XXXXXX"));
  const QByteArray digest = BaixarPacote(o, http, pacote);
  if (o.FimDownload) o.FimDownload();

  // 2. Checks before anything is written: digest, entries, the executable.
  status("Verificando o pacote...");
  // Both sides are compared as lower-case hex, so an upper-case digest in the options still
  // matches.
  if (QString::fromLatin1(digest.toHex()) != o.Sha256.toLower())
    throw TError("O SHA-256 do pacote não confere: atualização recusada");
  const QStringList entradas = EntradasZipSeguras(pacote.fileName());
  // The executable's own name must be an entry at the top of the package, not inside a subfolder.
  if (!entradas.contains(nomeExe)) throw TError("O pacote não traz o executável " + nomeExe + ": atualização recusada");

  // 3. Unpack into an emptied "UpdateTMP".
  status("Extraindo o pacote...");
  const QString pastaTmp = pasta.filePath("UpdateTMP");
  // Set before the folder is touched, so any failure from here on also removes UpdateTMP.
  sobras.PastaTmp = pastaTmp;
  // An existing UpdateTMP is emptied first, so it holds only this package's files.
  if (QFileInfo::exists(pastaTmp) && !QDir(pastaTmp).removeRecursively())
    throw TError("Não foi possível limpar a pasta " + pastaTmp);
  if (!QDir().mkpath(pastaTmp)) throw TError("Não foi possível criar a pasta " + pastaTmp);
  DescompactarZip(pacote.fileName(), pastaTmp, o.LimiteDescompactadoBytes, o.EspacoLivre, o.Gravacao);
  const QString novo = QDir(pastaTmp).filePath(nomeExe);
  // The extracted copy must be a regular file before anything in the install folder is changed.
  if (!QFileInfo(novo).isFile()) throw TError("O pacote não traz o executável " + nomeExe + ": atualização recusada");

  // 4. Keep the running executable in Backup/<running version>/.
  status("Guardando a versão atual...");
  const QString pastaBackup = pasta.filePath("Backup/" + o.VersaoTrevalin);
  if (!QDir().mkpath(pastaBackup)) throw TError("Não foi possível criar a pasta " + pastaBackup);
  const QString backup = QDir(pastaBackup).filePath(nomeExe);
  // A backup already there for the same version is removed first, because QFile::copy does not
  // overwrite.
  if (QFileInfo::exists(backup) && !QFile::remove(backup)) throw TError("Não foi possível substituir " + backup);
  if (!QFile::copy(caminhoExe, backup)) throw TError("Não foi possível copiar o executável para " + backup);

  // 5. The new executable over the running one, in one step.
  status("Instalando a nova versão...");
  // From here on the running executable's path holds the new file, and the backup is the only way
  // back.
  ColocarNoLugar(o, novo, caminhoExe);
  const QString pacoteFinal = pasta.filePath("Trevalin.zip");
  QFile::remove(pacoteFinal);
  // setAutoRemove(false) is needed because QTemporaryFile would otherwise delete the renamed file
  // when it is destroyed; when the rename fails, the temporary file still removes itself.
  if (pacote.rename(pacoteFinal)) {
    pacote.setAutoRemove(false);
    sobras.Pacote = pacoteFinal;
  }

  // 6. Start the new copy; when it does not start, the old one goes back.
  if (o.PararTrabalho) o.PararTrabalho();
  status("Reiniciando o Trevalin...");
  // o.AbrirPrograma replaces the global launcher when set; the new copy is started with the single
  // argument "UPDATE".
  const auto abrir = o.AbrirPrograma ? o.AbrirPrograma : ::AbrirPrograma;
  if (!abrir(caminhoExe, {"UPDATE"})) {
    try {
      // A failed restore gets its own message, because the new file that did not start is still in
      // place.
      ColocarNoLugar(o, backup, caminhoExe);
    } catch (const TError& e) {
      throw TError("A nova versão não iniciou e a anterior não pôde ser restaurada: " + e.Message());
    }
    throw TError("A nova versão não iniciou; a versão anterior foi restaurada");
  }
}

}  // namespace

// Catches every exception from the install steps into r.Erro, mapping an unknown one to a fixed
// text; Ok is true only when Executar returned normally.
TResultadoAtualizacao AtualizarPrograma(const TOpcoesAtualizacao& opcoes, IHttpClient& http) {
  TResultadoAtualizacao r;
  TSobras sobras;
  try {
    Executar(opcoes, http, sobras);
    r.Ok = true;
  } catch (const TError& e) {
    r.Erro = e.Message();
  } catch (const std::exception& e) {
    r.Erro = QString::fromUtf8(e.what());
  } catch (...) {
    r.Erro = "erro desconhecido";
  }
  if (!r.Ok) {
    // The partial download went with its temporary file; what was unpacked
    // and the package kept for the new copy go now.
    if (!sobras.PastaTmp.isEmpty() && QFileInfo::exists(sobras.PastaTmp) && !QDir(sobras.PastaTmp).removeRecursively())
      r.Erro += "; não foi possível remover a pasta " + sobras.PastaTmp;
    // The kept package is removed only when it was recorded, that is, once step 5 had renamed it.
    if (!sobras.Pacote.isEmpty()) QFile::remove(sobras.Pacote);
    // Only failures are logged here, with any cleanup problem appended to the message.
    GravarLogSeguro("", "Atualização do Trevalin | " + r.Erro, "", "QT");
  }
  return r;
}
