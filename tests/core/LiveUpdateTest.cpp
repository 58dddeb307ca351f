// The restaurant system's version, the update check and the installation of a
// package, against one fake server (local API, update service, package host),
// the real database and a temporary folder.
#include "core/infra/Connection.h"
#include "core/infra/Crypto.h"
#include "core/infra/Errors.h"
#include "core/app/LiveUpdate.h"
#include "support/ArquivosRecusados.h"
#include "support/FakeHttp.h"
#include "support/FakeHttpServer.h"
#include "support/RawHttpServer.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

// This key is stored as the installation's CHAVES/AES setting and is also used by GuardarToken to
// encrypt the token, so the code under test can decrypt what it reads.
const QString kChaveAES = "0123456789abcdefghijABCDEFGHIJ!@";

// `where` is pasted into the SQL as it stands, so callers pass a complete condition. The row with
// the highest COD is the one returned.
QString LogInfo(const QString& where = "1=1") {
  return TestEnv::Valor("SELECT INFO FROM ifoodlogs WHERE " + where + " ORDER BY COD DESC LIMIT 1").toString();
}

// --- the update check --------------------------------------------------------

class UpdateCheck : public TDatabaseTest {
protected:
  // Without a database the fixture does nothing. Otherwise it stores the AES key and the update
  // password, which the check later sends in its Authorization header.
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("CHAVES", "AES", kChaveAES);
    Work->Instalacao("ATUALIZACAO", "SENHA", "ab123456");
  }
  // GuardarToken leaves exactly one config row. An empty token is stored as NULL rather than as an
  // encrypted empty string, which is how the "no stored token" case is made.
  void GuardarToken(const QString& token) {
    TestEnv::Sql("DELETE FROM config");
    TestEnv::Sql("INSERT INTO config (AUTENT) VALUES (:a)",
                 {{":a", token.isEmpty() ? QString() : CriptografarAESComChave("C", token, kChaveAES)}});
  }
  // Every route the check calls sits under "/v1" of the fake server.
  QString Url() const { return server.Url() + "/v1"; }
  TFakeHttpServer server;
};

// The token is read through the connection factory and the offer asked for
// through the HTTP client the check is given.
TEST_F(UpdateCheck, ReadsAndAsksThroughTheSeamsItIsGiven) {
  GuardarToken("tk-seam-1234");
  TFakeHttp http;
  TFakeConexoes banco;
  http.Responder("GET", "/v1/atualizacoes/checar",
                 {200, R"({"descricao":"Nova","versao":"20240306","versaoMinimaVorsel":"20240101"})"});
  // Here the connection factory and HTTP client are the fakes, not the defaults.
  const TOfertaAtualizacao o = ChecarAtualizacaoServico(http.Url() + "/v1", "20240306", banco, http);
  EXPECT_TRUE(o.Oferecida);
  // The check takes exactly one connection from the factory.
  EXPECT_EQ(banco.Entregues(), 1);
  EXPECT_EQ(http.Requests("GET", "/v1/atualizacoes/checar").size(), 1u);
  // The real fake server gets nothing, which shows the request went only through the client that
  // was passed in.
  EXPECT_TRUE(server.Requests().empty());

  // A database that refuses: the token cannot be read and nothing is sent.
  banco.Recusar(true);
  // The refused database throws before any request is sent. The one request counted is the one
  // from the first call.
  EXPECT_THROW(ChecarAtualizacaoServico(http.Url() + "/v1", "20240306", banco, http), TDatabaseError);
  EXPECT_EQ(http.Requests().size(), 1u);
}

TEST_F(UpdateCheck, SendsTheExactRequestAndReadsTheOffer) {
  // The plus, slash, equals sign, space and non-ASCII letter check that the query parameter
  // reaches the server decoded back to the same text.
  const QString token = "tk+/= &ç9876";
  GuardarToken(token);
  const std::string sha(64, 'A');
  server.Responder("GET", "/v1/atualizacoes/checar",
                   {200, R"({"descricao":"Correções","versao":"20240306","versaoMinimaVorsel":"20240101",)"
                         R"("sha256":")" + sha + R"("})"});

  // With the default factory and client, the check reads the token stored above and reaches the
  // fake server.
  const TOfertaAtualizacao o = ChecarAtualizacaoServico(Url(), "20240306", FabricaConexoesPadrao(), ClienteHttpPadrao());

  const auto reqs = server.Requests("GET", "/v1/atualizacoes/checar");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Param("programa"), "TREVALIN");
  EXPECT_EQ(reqs[0].Param("token"), token.toStdString());
  EXPECT_EQ(reqs[0].Param("versao"), "20240306");
  // The Basic credentials are "quorna:" followed by the password set in SetUp.
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic " + QByteArray("quorna:ab123456").toBase64().toStdString());
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");

  EXPECT_TRUE(o.Oferecida);
  EXPECT_EQ(o.Descricao, QString::fromUtf8("Correções"));
  // Versions sent as yyyymmdd come back dotted as yyyy.mm.dd. The minimum version is also kept as
  // the integer 20240101.
  EXPECT_EQ(o.VersaoNova, "2024.03.06");
  EXPECT_EQ(o.VersaoMinimaVorsel, "2024.01.01");
  EXPECT_EQ(o.GVersaoMinimaVorsel, 20240101);
  EXPECT_EQ(o.Sha256, QString(64, 'a'));
  EXPECT_EQ(o.TextoNews(), QString::fromUtf8("Disponível nova versão! Para atualizar, será necessário ter no "
                                             "mínimo o Vorsel na versão: 2024.01.01"));

  // The log row of a successful check has platform QT and status 200. Its text begins with the
  // masked token.
  const QString info = LogInfo("PLATAFORMA='QT' AND STATUSCODE='200'");
  EXPECT_TRUE(info.startsWith("Obtendo dados do Vorsel | \r Token: ****")) << info.toStdString();
  EXPECT_TRUE(info.contains(" Retorno: {")) << info.toStdString();
  EXPECT_FALSE(info.contains(token)) << "the token never reaches the log";
  EXPECT_FALSE(info.contains("ab123456"));
}

TEST_F(UpdateCheck, ReplyWithoutDescriptionOrWithoutDigest) {
  GuardarToken("tk-1");
  // Two replies are queued on the same route. The first call below gets the reply without a
  // description and the second call the one with a short digest, as their assertions expect.
  server.Responder("GET", "/v1/atualizacoes/checar", {200, R"({"versao":"20991231"})"});
  server.Responder("GET", "/v1/atualizacoes/checar", {200, R"({"descricao":"x","versao":"20991231","sha256":"12"})"});
  const TOfertaAtualizacao semOferta = ChecarAtualizacaoServico(Url(), "20240306", FabricaConexoesPadrao(), ClienteHttpPadrao());
  EXPECT_TRUE(semOferta.Enviada);
  // The request was sent, but a reply without a description brings no offer.
  EXPECT_FALSE(semOferta.Oferecida);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND STATUSCODE='200' AND INFO LIKE '%Retorno:%'"), 1)
      << "an answer without an offer is still logged";

  const TOfertaAtualizacao semDigest = ChecarAtualizacaoServico(Url(), "20240306", FabricaConexoesPadrao(), ClienteHttpPadrao());
  EXPECT_TRUE(semDigest.Oferecida);
  // A two-character "sha256" is not a 64-digit digest, so the offer keeps an empty Sha256.
  EXPECT_TRUE(semDigest.Sha256.isEmpty()) << "a malformed digest counts as none";
}

// Cases in which no offer can come: nothing is asked or the service fails;
// each leaves one "QT" row that never shows the token.
TEST_F(UpdateCheck, NoRequestOrNoAnswer) {
  // Each case lists the stored token, whether a service address is given, whether that address is
  // one nobody answers, the number of requests the fake server should see, and the start of the
  // single log row.
  struct Caso {
    const char* nome;
    QString token;
    bool comUrl;
    bool servicoFora;
    size_t pedidos;
    QString inicioLog;
  };
  const std::vector<Caso> casos{
      {"no stored token", "", true, false, 0, "Obtendo dados do Vorsel | \r Token: "},
      {"no service address", "tk-2", false, false, 0, "Obtendo dados do Vorsel | \rErro: "},
      {"service does not answer", "tk-2", true, true, 0, "Obtendo dados do Vorsel | \rErro: "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TestEnv::Sql("DELETE FROM ifoodlogs");
    server.Limpar();
    GuardarToken(c.token);
    QString url = c.comUrl ? Url() : QString();
    // The test expects no service on port 1 of the loopback address, so the request fails without
    // an answer.
    if (c.servicoFora) url = "http://127.0.0.1:1/v1";
    const TOfertaAtualizacao o = ChecarAtualizacaoServico(url, "20240306", FabricaConexoesPadrao(), ClienteHttpPadrao());
    EXPECT_FALSE(o.Oferecida);
    // In every case the fake server receives nothing, either because no request is made or because
    // it went to the dead address.
    EXPECT_EQ(server.Requests().size(), c.pedidos);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT'"), 1);
    const QString info = LogInfo();
    EXPECT_TRUE(info.startsWith(c.inicioLog)) << info.toStdString();
    if (!c.token.isEmpty()) EXPECT_FALSE(info.contains(c.token));
  }
}

// --- the local API ------------------------------------------------------------

TEST_F(UpdateCheck, LocalApiVersionErrorAndNoAnswer) {
  // The local API's reply carries the version beside an unrelated key.
  server.Responder("GET", "/v1/listdados", {200, R"({"versao":"2024.01.15","outro":1})"});
  Work->Instalacao("VORSEL", "PORTAAPI", QString::number(server.Port()));
  // The local API's address is built from IPServer() and the PORTAAPI setting just stored.
  EXPECT_EQ(UrlApiVorsel(), QString("http://%1:%2/").arg(IPServer()).arg(server.Port()));
  TApiConfigVorsel api(server.Url() + "/", ClienteHttpPadrao());
  EXPECT_EQ(api.GetConfigs(), "2024.01.15");
  // Removing the dots turns "2024.01.15" into 20240115.
  EXPECT_EQ(VersaoSemPontos(api.FVersion), 20240115);
  EXPECT_TRUE(api.FResultRequestJSON.contains("\"versao\""));
  EXPECT_EQ(server.Requests("GET", "/v1/listdados").at(0).Header("Accept"), "application/json");
  // AsJSON followed by AssignFromJSON carries the version and the base URL over to a fresh object.
  TApiConfigVorsel copia("", ClienteHttpPadrao());
  copia.AssignFromJSON(api.AsJSON());
  EXPECT_EQ(copia.FVersion, "2024.01.15");
  EXPECT_EQ(copia.FUrlBase, api.FUrlBase);

  server.Limpar();
  server.Responder("GET", "/v1/listdados", {503, "down"});
  TApiConfigVorsel falha(server.Url() + "/", ClienteHttpPadrao());
  // An HTTP 503 gives an empty version and an error JSON holding the status. It also logs one QT
  // row with that status.
  EXPECT_EQ(falha.GetConfigs(), "");
  EXPECT_TRUE(falha.FResultRequestErro.contains("\"statuscode\": \"503\"")) << falha.FResultRequestErro.toStdString();
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND STATUSCODE='503'"), 1);

  TApiConfigVorsel fora("http://127.0.0.1:1/", ClienteHttpPadrao());
  // With nothing listening, GetConfigs throws THttpError. The status in the error is empty, and
  // the log row has a NULL status.
  EXPECT_THROW(fora.GetConfigs(), THttpError);
  EXPECT_TRUE(fora.FResultRequestErro.contains("\"statuscode\": \"\""));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND STATUSCODE IS NULL AND INFO LIKE '%erro%'"), 1);

  // VersaoSemPontos clears the ok flag both for empty text and for a part that is not a number.
  bool ok = true;
  VersaoSemPontos("", &ok);
  EXPECT_FALSE(ok);
  VersaoSemPontos("2024.x", &ok);
  EXPECT_FALSE(ok);
}

// --- installing a package -----------------------------------------------------

struct TEntrada {
  QString Nome;
  QByteArray Dados;
  // When Link is set, the entry is written as a symbolic link whose target is the content in
  // Dados.
  bool Link = false;
};

// The inner block closes the QuaZip before the file is read back, so the finished archive, central
// directory included, is what gets returned. Failing to create the archive or an entry throws
// std::runtime_error.
QByteArray Zip(const std::vector<TEntrada>& entradas) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath("p.zip");
  {
    QuaZip zip(caminho);
    if (!zip.open(QuaZip::mdCreate)) throw std::runtime_error("zip");
    for (const TEntrada& e : entradas) {
      QuaZipNewInfo info(e.Nome);
      // The high 16 bits of the external attributes hold the Unix mode. 0120777 is a symbolic link
      // with every permission bit set.
      if (e.Link) info.externalAttr = 0120777u << 16;
      QuaZipFile f(&zip);
      if (!f.open(QIODevice::WriteOnly, info)) throw std::runtime_error("zip entry");
      f.write(e.Dados);
      f.close();
    }
    zip.close();
  }
  QFile f(caminho);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// A zip whose sizes lie: each entry named in mentiras says it holds that
// many bytes (local header and central directory alike), whatever it holds.
QByteArray ComTamanhosFalsos(QByteArray zip, const std::map<QString, quint32>& mentiras) {
  // Zip header fields are little-endian, so the value is written one byte at a time, lowest byte
  // first.
  auto escrever32 = [&](qsizetype pos, quint32 v) {
    for (int i = 0; i < 4; ++i) zip[pos + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto ler16 = [&](qsizetype pos) {
    return static_cast<quint16>(static_cast<quint8>(zip[pos]) | static_cast<quint8>(zip[pos + 1]) << 8);
  };
  // Every offset is tested for the local-header and central-directory signatures. Stopping 46
  // bytes before the end keeps the fixed part of a central header inside the array.
  for (qsizetype p = 0; p + 46 <= zip.size(); ++p) {
    if (zip.mid(p, 4) == QByteArray("PK\x03\x04", 4)) {
      // In a local header, the name length is at offset 26, the name starts at 30, and the
      // uncompressed size being overwritten is at 22.
      const QString nome = QString::fromUtf8(zip.mid(p + 30, ler16(p + 26)));
      if (auto m = mentiras.find(nome); m != mentiras.end()) escrever32(p + 22, m->second);
    } else if (zip.mid(p, 4) == QByteArray("PK\x01\x02", 4)) {
      // In a central-directory header, the name length is at offset 28, the name starts at 46, and
      // the uncompressed size is at 24.
      const QString nome = QString::fromUtf8(zip.mid(p + 46, ler16(p + 28)));
      if (auto m = mentiras.find(nome); m != mentiras.end()) escrever32(p + 24, m->second);
    }
  }
  return zip;
}

// This is the lower-case hex SHA-256 of the bytes, the form Opcoes passes as the expected digest.
QString Sha(const QByteArray& b) {
  return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

QByteArray Ler(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as "<missing>", so it never equals a file whose content is
  // empty.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file under dir, relative, sorted.
QStringList Arquivos(const QString& dir) {
  QStringList out;
  // Hidden files are listed too, so a leftover dot file such as ".trevalin.novo" makes the file
  // list differ.
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

class PackageSteps : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    pasta = raiz.filePath("app");
    QDir().mkpath(pasta);
    exe = pasta + "/trevalin";
    QFile f(exe);
    f.open(QIODevice::WriteOnly);
    f.write("OLD");
    f.close();
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup);
  }
  // The package URL points at the fake server and VersaoNova decides the requested path.
  // VersaoTrevalin names the backup folder. The start callback records its call and returns
  // `iniciar`, and the stop callback records "parar", so tests can check their order.
  TOpcoesAtualizacao Opcoes(const QString& sha) {
    TOpcoesAtualizacao o;
    o.UrlPacote = server.Url() + "/";
    o.VersaoNova = "2099.12.31";
    o.Sha256 = sha;
    o.VersaoTrevalin = "20240306";
    o.Executavel = exe;
    o.AbrirPrograma = [this](const QString& p, const QStringList& a) {
      iniciados.push_back({p, a});
      eventos << "iniciar";
      return iniciar;
    };
    o.PararTrabalho = [this] { eventos << "parar"; };
    return o;
  }
  // The reply is served on kRota. cortarApos goes into the reply's CortarApos, and the
  // cut-download case passes half the package size.
  void Servir(const QByteArray& zip, long cortarApos = -1) {
    TCannedReply r{200, zip.toStdString(), "application/zip"};
    r.CortarApos = cortarApos;
    server.Responder("GET", kRota, r);
  }
  // This is the path the update requests: "Arquivos/Update/trevalin/", then VersaoNova, then
  // "/Trevalin.zip".
  static constexpr const char* kRota = "/Arquivos/Update/trevalin/2099.12.31/Trevalin.zip";
  TFakeHttpServer server;
  QTemporaryDir raiz;
  QString pasta, exe;
  std::vector<std::pair<QString, QStringList>> iniciados;
  QStringList eventos;
  // Setting this to false makes the fake start report failure, which
  // NewCopyThatDoesNotStartGetsTheOldOneBack uses.
  bool iniciar = true;
};

TEST_F(PackageSteps, GoodPackageIsInstalledAndStartedWithUpdate) {
  const QByteArray zip = Zip({{"trevalin", "NEW"}, {"lib/extra.txt", "x"}});
  Servir(zip);
  const auto permissoes = QFile::permissions(exe);
  std::vector<qint64> progresso;
  TOpcoesAtualizacao o = Opcoes(Sha(zip));
  o.ProgressoDownload = [&](qint64 n) { progresso.push_back(n); };

  const TResultadoAtualizacao r = AtualizarPrograma(o, ClienteHttpPadrao());

  ASSERT_TRUE(r.Ok) << r.Erro.toStdString();
  EXPECT_EQ(Ler(exe), "NEW");
  EXPECT_EQ(QFile::permissions(exe), permissoes) << "the new executable keeps the running one's permissions";
  EXPECT_EQ(Ler(pasta + "/Backup/20240306/trevalin"), "OLD") << "backup named by the replaced version";
  // After a good update, the backup, the downloaded package, the unpack folder with both entries,
  // and the replaced executable all remain.
  EXPECT_EQ(Arquivos(raiz.path()), QStringList({"app/Backup/20240306/trevalin", "app/Trevalin.zip", "app/UpdateTMP/lib/extra.txt",
                                                "app/UpdateTMP/trevalin", "app/trevalin"}));
  ASSERT_EQ(iniciados.size(), 1u);
  EXPECT_EQ(iniciados[0].first, QFileInfo(exe).absoluteFilePath());
  // The new copy is started by its absolute path, with the single argument "UPDATE".
  EXPECT_EQ(iniciados[0].second, QStringList{"UPDATE"});
  EXPECT_EQ(eventos, QStringList({"parar", "iniciar"})) << "the program's work stops before the new copy starts";
  ASSERT_FALSE(progresso.empty());
  // The last progress figure reported is the full package size.
  EXPECT_EQ(progresso.back(), zip.size());
  const auto req = server.Requests("GET", kRota);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Header("User-Agent"), "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
}

// Every refused package: the running executable untouched, nothing written
// beside it or outside its folder, no new copy started, the reason logged.
TEST_F(PackageSteps, RefusedPackagesChangeNothing) {
  const QByteArray bom = Zip({{"trevalin", "NEW"}});
  struct Caso {
    const char* nome;
    QByteArray zip;
    QString sha;        // "*" = the served package's digest
    int status;
    long cortarApos;
    QString erro;
  };
  const QString absoluto = raiz.filePath("fora-absoluto");
  // Each case expects the update to fail with an error that contains its `erro` text.
  const std::vector<Caso> casos{
      {"digest differs", bom, Sha("other"), 200, -1, "SHA-256"},
      {"no sha256", bom, "", 200, -1, "SHA-256"},
      {"entry ../x", Zip({{"trevalin", "NEW"}, {"../x", "bad"}}), "*", 200, -1, "fora da pasta"},
      {"absolute entry", Zip({{"trevalin", "NEW"}, {absoluto, "bad"}}), "*", 200, -1, "fora da pasta"},
      {"entry a/../../x", Zip({{"trevalin", "NEW"}, {"a/../../x", "bad"}}), "*", 200, -1, "fora da pasta"},
      {"backslash entry", Zip({{"trevalin", "NEW"}, {"..\\x", "bad"}}), "*", 200, -1, "fora da pasta"},
      {"symbolic link", Zip({{"trevalin", "NEW"}, {"lnk", "/etc/passwd", true}}), "*", 200, -1, "Link"},
      {"no executable", Zip({{"outro", "NEW"}}), "*", 200, -1, "executável"},
      {"not a zip", "PK not really", "*", 200, -1, "zip"},
      {"HTTP 404", bom, "*", 404, -1, "HTTP 404"},
      {"cut download", bom, "*", 200, static_cast<long>(bom.size() / 2), "Falha ao baixar"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    server.Limpar();
    iniciados.clear();
    TestEnv::Sql("DELETE FROM ifoodlogs");
    // The HTTP 404 case serves nothing on the route, and the test expects that to come back as
    // "HTTP 404".
    if (c.status == 200) Servir(c.zip, c.cortarApos);

    // "*" is replaced by the digest of the package actually served, so only the intended flaw
    // remains.
    const TResultadoAtualizacao r = AtualizarPrograma(Opcoes(c.sha == "*" ? Sha(c.zip) : c.sha), ClienteHttpPadrao());

    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Erro.contains(c.erro)) << r.Erro.toStdString();
    EXPECT_EQ(Ler(exe), "OLD");
    // Only the executable is left: no package, no unpack folder and no backup.
    EXPECT_EQ(Arquivos(raiz.path()), QStringList{"app/trevalin"});
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath("x")));
    EXPECT_TRUE(iniciados.empty());
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE 'Atualização do Trevalin | %'"), 1);
    // The case with an empty digest must not even contact the package host.
    if (c.sha.isEmpty()) EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched without a digest";
  }
}

TEST_F(PackageSteps, FailedRenameLeavesTheOldExecutable) {
  const QByteArray zip = Zip({{"trevalin", "NEW"}});
  Servir(zip);
  TOpcoesAtualizacao o = Opcoes(Sha(zip));
  // Substituir always fails here, so the update stops after the new copy has been prepared.
  o.Substituir = [](const QString&, const QString&) { return false; };
  const TResultadoAtualizacao r = AtualizarPrograma(o, ClienteHttpPadrao());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(Ler(exe), "OLD");
  EXPECT_TRUE(iniciados.empty());
  EXPECT_FALSE(QFileInfo::exists(pasta + "/.trevalin.novo")) << "the prepared copy is removed";
}

// A full disk under the unpack folder, at each step a write can fail: no
// file of the package takes its place unless it is whole, the update fails
// naming the file, and what it wrote is removed.
TEST_F(PackageSteps, AFullDiskWhileUnpackingFailsTheUpdateAndLeavesNothing) {
  // "lib/extra.txt" comes first, so the first write that fails is for that file, and the error is
  // expected to name it.
  const QByteArray zip = Zip({{"lib/extra.txt", "EXTRA"}, {"trevalin", "NEW"}});
  using F = TArquivosRecusados::TFalha;
  const std::pair<const char*, F> casos[] = {
      {"write refused", F::Escrita},       {"short write", F::EscritaCurta}, {"write lost", F::EscritaPerdida},
      {"flush fails", F::Descarga},        {"commit fails", F::Confirmacao},
  };
  for (const auto& [nome, falha] : casos) {
    SCOPED_TRACE(nome);
    server.Limpar();
    iniciados.clear();
    TestEnv::Sql("DELETE FROM ifoodlogs");
    Servir(zip);
    // The unpack writes go through this object, set to fail in the case's way. Each of the five
    // ways must lead to the same clean failure.
    TArquivosRecusados disco({}, {});
    disco.FalharGravacao(falha);
    TOpcoesAtualizacao o = Opcoes(Sha(zip));
    o.Gravacao = &disco;

    const TResultadoAtualizacao r = AtualizarPrograma(o, ClienteHttpPadrao());

    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Erro.contains("Não foi possível gravar") && r.Erro.contains("UpdateTMP/lib/extra.txt"))
        << r.Erro.toStdString();
    EXPECT_EQ(Ler(exe), "OLD");
    EXPECT_TRUE(iniciados.empty());
    EXPECT_EQ(Arquivos(raiz.path()), QStringList{"app/trevalin"});
    EXPECT_FALSE(QFileInfo::exists(pasta + "/UpdateTMP"));
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE 'Atualização do Trevalin | %'"), 1);
  }
}

TEST_F(PackageSteps, NewCopyThatDoesNotStartGetsTheOldOneBack) {
  const QByteArray zip = Zip({{"trevalin", "NEW"}});
  Servir(zip);
  // The fake start reports failure, so the update must put the old executable back.
  iniciar = false;
  const TResultadoAtualizacao r = AtualizarPrograma(Opcoes(Sha(zip)), ClienteHttpPadrao());
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Erro.contains("restaurada")) << r.Erro.toStdString();
  EXPECT_EQ(iniciados.size(), 1u);
  EXPECT_EQ(Ler(exe), "OLD");
  // The backup remains after the restore, while the package and the unpack folder are removed.
  EXPECT_EQ(Arquivos(raiz.path()), QStringList({"app/Backup/20240306/trevalin", "app/trevalin"}))
      << "the unpacked files and the package of the failed update are removed";
  EXPECT_FALSE(QFileInfo::exists(pasta + "/UpdateTMP"));
}

TEST_F(PackageSteps, SecondUpdateToTheSameVersionReplacesTheBackupAndEmptiesTheUnpackFolder) {
  const QByteArray primeiro = Zip({{"trevalin", "NEW1"}, {"velho.txt", "v"}});
  Servir(primeiro);
  ASSERT_TRUE(AtualizarPrograma(Opcoes(Sha(primeiro)), ClienteHttpPadrao()).Ok);
  server.Limpar();
  const QByteArray segundo = Zip({{"trevalin", "NEW2"}});
  Servir(segundo);
  ASSERT_TRUE(AtualizarPrograma(Opcoes(Sha(segundo)), ClienteHttpPadrao()).Ok);
  EXPECT_EQ(Ler(exe), "NEW2");
  // The second update backs up what the first installed, so the backup now holds "NEW1".
  EXPECT_EQ(Ler(pasta + "/Backup/20240306/trevalin"), "NEW1");
  // The unpack folder is emptied before the second package is unpacked, so "velho.txt" from the
  // first package is gone.
  EXPECT_FALSE(QFileInfo::exists(pasta + "/UpdateTMP/velho.txt"));
  EXPECT_EQ(Ler(pasta + "/Trevalin.zip"), segundo);
}

// The program's client, measured: the package bytes handed to the update, the
// largest piece held at once and the error body kept in memory.
class TClienteMedido final : public IHttpClient {
public:
  // Send passes straight through. Baixar wraps the receive callback to count the bytes handed over
  // and the largest piece, then records how much body the response kept.
  THttpResponse Send(const THttpRequest& request) override { return ClienteHttpPadrao().Send(request); }
  THttpResponse Baixar(const THttpRequest& request, const std::function<bool(const QByteArray&)>& receive,
                       const std::function<void(qint64, qint64)>& progress) override {
    THttpResponse resp = ClienteHttpPadrao().Baixar(
        request,
        [&](const QByteArray& p) {
          Entregues += p.size();
          MaiorPedaco = std::max(MaiorPedaco, p.size());
          // The update's answer is passed back unchanged, so it can still stop the download.
          return receive(p);
        },
        progress);
    CorpoGuardado = resp.Body.size();
    return resp;
  }
  qint64 Entregues = 0;  // package bytes handed to the update
  qsizetype MaiorPedaco = 0;
  qsizetype CorpoGuardado = 0;
};

// Whatever the package host sends or the package holds, the update is bounded
// in memory and on disk, and a refused one leaves nothing behind: not the
// partial download, not what was unpacked, not what an earlier update cut
// short by a kill had left.
struct TLimiteCaso {
  const char* Nome;
  // Pacote serves a real zip from the fake server. SemFim200 answers 200 with a header built from
  // a length of -1, then sends without end. Erro404Enorme announces a 404 of 900 MiB and sends
  // without end.
  enum { Pacote, SemFim200, Erro404Enorme } Servidor;
  std::vector<TEntrada> Entradas;
  std::map<QString, quint32> TamanhosFalsos;
  qint64 LimitePacote;         // 0: the program's
  qint64 LimiteDescompactado;  // 0: the program's
  qint64 EspacoLivre;          // -1: the disk's own figure
  const char* Erro;
};

class UpdateBounds : public PackageSteps, public testing::WithParamInterface<TLimiteCaso> {};

TEST_P(UpdateBounds, RefusedWithinBoundsAndLeavesNothing) {
  const TLimiteCaso& c = GetParam();
  std::atomic<long long> enviados{0};
  // This raw server is used only by the two endless kinds. It counts what it sends in `enviados`.
  TRawHttpServer bruto([&](TRawHttpServer::TConexao& con, const std::string&) {
    if (c.Servidor == TLimiteCaso::SemFim200 && con.Enviar(CabecaHttp(200, -1, "application/zip")))
      con.EnviarSemFim(enviados);
    if (c.Servidor == TLimiteCaso::Erro404Enorme && con.Enviar(CabecaHttp(404, 900ll << 20, "text/html")))
      con.EnviarSemFim(enviados);
  });
  // For the raw-server kinds the zip stays empty, and those cases are expected to fail on size or
  // status before any digest matters.
  QByteArray zip;
  if (c.Servidor == TLimiteCaso::Pacote) {
    zip = ComTamanhosFalsos(Zip(c.Entradas), c.TamanhosFalsos);
    Servir(zip);
  }
  // What an update killed halfway had left beside the executable.
  for (const QString& sobra : {pasta + "/Trevalin.zip.Ab12Cd", pasta + "/.trevalin.novo"}) {
    QFile f(sobra);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("partial");
  }
  TOpcoesAtualizacao o = Opcoes(Sha(zip));
  if (c.Servidor != TLimiteCaso::Pacote) o.UrlPacote = bruto.Url();
  // A limit of 0 in the case keeps the program's own default.
  if (c.LimitePacote > 0) o.LimitePacoteBytes = c.LimitePacote;
  if (c.LimiteDescompactado > 0) o.LimiteDescompactadoBytes = c.LimiteDescompactado;
  QStringList pastasPerguntadas;
  // The free-space probe is replaced only when the case gives a figure. It records which folders
  // it is asked about.
  if (c.EspacoLivre >= 0)
    o.EspacoLivre = [&](const QString& p) {
      pastasPerguntadas << p;
      return c.EspacoLivre;
    };
  TClienteMedido http;

  const TResultadoAtualizacao r = AtualizarPrograma(o, http);

  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Erro.contains(QString::fromUtf8(c.Erro))) << r.Erro.toStdString();
  EXPECT_EQ(Ler(exe), "OLD");
  EXPECT_TRUE(iniciados.empty());
  EXPECT_EQ(Arquivos(raiz.path()), QStringList{"app/trevalin"});
  EXPECT_FALSE(QFileInfo::exists(pasta + "/UpdateTMP")) << "the unpack folder of the failed update stays";
  // At most 1 MiB of the download may be held at once.
  EXPECT_LE(http.MaiorPedaco, 1 << 20) << "bytes of the download held at once";
  EXPECT_LE(http.CorpoGuardado, THttpRequest::kCabecaErroDownload) << "bytes of the error body kept";
  // The package bytes handed over never exceed the package limit, whether it comes from the case
  // or from the options.
  EXPECT_LE(http.Entregues, c.LimitePacote > 0 ? c.LimitePacote : o.LimitePacoteBytes) << "bytes of the package taken";
  // The raw host must be cut off before it has sent 16 MiB.
  EXPECT_LT(enviados, 16ll << 20) << "bytes the package host got to send";
  // Free space is asked for exactly once, for the unpack folder.
  if (c.EspacoLivre >= 0) EXPECT_EQ(pastasPerguntadas, QStringList{pasta + "/UpdateTMP"});
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE 'Atualização do Trevalin | %'"), 1);
}

// A package host that answers without ever getting to its reply: the update
// gives up at the request's time-out (here a short one), not at the
// package's hour-long deadline, and leaves nothing behind.
struct TEmperrado {
  const char* Nome;
  // Sends what the host sends, until the client goes.
  void (*Servir)(TRawHttpServer::TConexao& con);
};

class UpdateStalls : public PackageSteps, public testing::WithParamInterface<TEmperrado> {};

TEST_P(UpdateStalls, EndAtTheTimeOut) {
  TRawHttpServer emperrado([](TRawHttpServer::TConexao& con, const std::string&) { GetParam().Servir(con); });
  // The digest is never compared, since the download never completes.
  TOpcoesAtualizacao o = Opcoes(QString(64, 'a'));
  o.UrlPacote = emperrado.Url();
  // This is the short request time-out the elapsed-time checks below are measured against.
  o.TimeoutMs = 1500;
  QElapsedTimer relogio;
  relogio.start();

  const TResultadoAtualizacao r = AtualizarPrograma(o, ClienteHttpPadrao());

  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Erro.contains("Falha ao baixar o pacote: Tempo de resposta esgotado")) << r.Erro.toStdString();
  // Its 1.5 s: still waiting just before, given up soon after (the slack is
  // what a loaded machine takes to run the time-out's event, far below the
  // package's one-hour deadline and the 5 s of the service's calls).
  EXPECT_GE(relogio.elapsed(), 1400) << "given up before its time-out";
  EXPECT_LT(relogio.elapsed(), 4500) << "the stalled download held the update past its time-out";
  EXPECT_EQ(emperrado.Requisicoes().size(), 1u);
  EXPECT_EQ(Ler(exe), "OLD");
  EXPECT_TRUE(iniciados.empty());
  EXPECT_EQ(Arquivos(raiz.path()), QStringList{"app/trevalin"});
}

INSTANTIATE_TEST_SUITE_P(
    LiveUpdate, UpdateStalls,
    testing::Values(
        // A status line and a header that never end, one byte a second.
        TEmperrado{"HeadersDrippedAByteASecond",
                   [](TRawHttpServer::TConexao& con) {
                     const std::string inicio = "HTTP/1.1 200 OK\r\nX-Gotas: ";
                     // The status line and header name go out one byte a second, followed by
                     // endless 'a' bytes. The loop ends once a send or a pause fails, that is,
                     // once the client has gone.
                     for (size_t i = 0;; ++i)
                       if (!con.Enviar(std::string(1, i < inicio.size() ? inicio[i] : 'a')) || !con.Pausar(1000)) return;
                   }},
        // Interim replies without end; the real one never comes.
        TEmperrado{"EndlessContinues",
                   [](TRawHttpServer::TConexao& con) {
                     // A "100 Continue" goes out every 10 ms until the client drops.
                     while (con.Enviar("HTTP/1.1 100 Continue\r\n\r\n") && con.Pausar(10)) {
                     }
                   }}),
    [](const auto& info) { return std::string(info.param.Nome); });

// These 32 MiB of zeros compress to very little, so the package stays under the download limit and
// only the unpack limit can stop it.
const QByteArray kZeros(32 << 20, '\0');

INSTANTIATE_TEST_SUITE_P(
    LiveUpdate, UpdateBounds,
    testing::Values(
        TLimiteCaso{"EndlessPackageStopsAtTheCap", TLimiteCaso::SemFim200, {}, {}, 4 << 20, 0, -1, "limite"},
        TLimiteCaso{"HugeNotFoundKeepsAHead", TLimiteCaso::Erro404Enorme, {}, {}, 0, 0, -1, "HTTP 404"},
        // 32 MB of zeros travel as a few dozen KB.
        TLimiteCaso{"ZipBombPastTheUnpackCap",
                    TLimiteCaso::Pacote,
                    {{"trevalin", "NEW"}, {"dados.bin", kZeros}},
                    {},
                    0,
                    4 << 20,
                    -1,
                    "limite"},
        TLimiteCaso{"ZipBombWhoseSizesLie",
                    TLimiteCaso::Pacote,
                    {{"trevalin", "NEW"}, {"dados.bin", kZeros}},
                    {{"dados.bin", 1000}},
                    0,
                    4 << 20,
                    -1,
                    "dados.bin"},
        TLimiteCaso{"NotEnoughFreeSpace",
                    TLimiteCaso::Pacote,
                    {{"trevalin", QByteArray(5000, 'N')}, {"lib/extra.txt", "x"}},
                    {},
                    0,
                    0,
                    4000,
                    "Espaço livre insuficiente"}),
    [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace
