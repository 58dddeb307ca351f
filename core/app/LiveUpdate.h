#pragma once
// The restaurant system's version (its local API), the update check against
// the update service and the installation of an offered package. Nothing here
// touches a widget: the update window and the main window call these from
// workers and show what they return. Requests go through the HTTP client and
// the database is read through the connection factory they are given (the
// program's own by default).
#include "core/infra/Connection.h"
#include "core/infra/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

class TAcessoArquivosReal;

// --- the restaurant system's local API --------------------------------------

class TApiConfigVorsel {
public:
  TApiConfigVorsel(const QString& AUrlBase, IHttpClient& http);
  ~TApiConfigVorsel();

  // GET "v1/listdados" (5 s). On 200 with a body: FVersion := its "versao"
  // and FResultRequestJSON the reply formatted. Another status: FResultRequestErro
  // holds {"erro", "statuscode"} and a "QT" log row is written. No answer:
  // the same with an empty status code, and THttpError is thrown. Returns
  // FVersion.
  QString GetConfigs();

  QString AsJSON(bool identar = false, bool utc = true) const;
  QJsonObject AsJSONObject() const;
  void AssignFromJSON(const QString& json);
  void AssignFromJSON(const QJsonObject& json);

  QString FUrlBase;
  QString FVersion;
  QString FVersionMinimalVorsel;
  QString FResultRequestErro;
  QString FResultRequestJSON;
  QString FResultResposta;

private:
  IHttpClient* FHttp;
};

// "http://" + IPServer() + ":" + [VORSEL] PORTAAPI + "/".
QString UrlApiVorsel();
// The integer of a version with its dots removed ("2024.01.15" gives
// 20240115); ok is false for an empty or non-numeric text.
int VersaoSemPontos(const QString& versao, bool* ok = nullptr);
// "2024.03.06" for "20240306".
QString VersaoComPontos(const QString& versao);

// --- the update check --------------------------------------------------------

struct TOfertaAtualizacao {
  bool Enviada = false;      // a request went out
  int StatusCode = 0;
  bool Oferecida = false;    // the reply carries "descricao"
  QString Descricao;
  QString VersaoNova;        // "2099.12.31"
  QString VersaoMinimaVorsel;
  int GVersaoMinimaVorsel = 0;
  QString Sha256;            // the package's digest (64 hex digits), empty when absent or malformed
  QString TextoNews() const;
};

// GET urlApi + "/atualizacoes/checar" with basic authentication ([ATUALIZACAO]
// USUARIO, SENHA) and programa=TREVALIN, token (config.AUTENT deciphered),
// versao. Reads the token on a connection from banco; without URL or token no
// request is sent. Writes the "QT" log rows (the token masked). Throws
// TDatabaseError/TError when the token cannot be read.
TOfertaAtualizacao ChecarAtualizacaoServico(const QString& urlApi, const QString& versaoTrevalin,
                                            IConnectionFactory& banco, IHttpClient& http);

// --- installing a package ----------------------------------------------------

struct TResultadoAtualizacao {
  bool Ok = false;           // the new copy was started
  QString Erro;              // why not
};

struct TOpcoesAtualizacao {
  static constexpr qint64 kLimitePacotePadrao = qint64(1) << 30;
  static constexpr qint64 kLimiteDescompactadoPadrao = qint64(2) << 30;

  QString UrlPacote;         // [ATUALIZACAO] URLPACOTE: scheme and host of the package host
  QString VersaoNova;        // "2099.12.31"
  QString Sha256;            // from the offer
  QString VersaoTrevalin;    // the running version, names the backup folder
  QString Executavel;        // the running executable; its folder holds the package, "UpdateTMP" and "Backup"
  int TimeoutMs = 30000;
  // The largest package taken, and the most its entries may hold unpacked
  // (the sum of their sizes, checked before unpacking and counted while
  // writing).
  qint64 LimitePacoteBytes = kLimitePacotePadrao;
  qint64 LimiteDescompactadoBytes = kLimiteDescompactadoPadrao;
  // The bytes free for a new file in a folder; empty: the file system's
  // own figure. Tests give a full disk here.
  std::function<qint64(const QString& pasta)> EspacoLivre;
  // How the unpacked files reach the disk; empty: the real files. Tests give
  // a full disk here.
  TAcessoArquivosReal* Gravacao = nullptr;

  // Starts a program detached (the platform's AbrirPrograma; tests record).
  std::function<bool(const QString&, const QStringList&)> AbrirPrograma;
  // Puts a file over another in one step; the default is rename(2). Tests
  // make it fail.
  std::function<bool(const QString& de, const QString& para)> Substituir;
  // Called once the new executable is in place, right before it is started:
  // the program stops its own work here.
  std::function<void()> PararTrabalho;

  // Progress of the download (any thread) and the current step's text.
  std::function<void(qint64 total)> InicioDownload;
  std::function<void(qint64 recebidos)> ProgressoDownload;
  std::function<void()> FimDownload;
  std::function<void(const QString&)> Status;
};

// The package's address: UrlPacote + "/Arquivos/Update/trevalin/" + VersaoNova + "/Trevalin.zip".
QString UrlPacoteAtualizacao(const QString& urlPacote, const QString& versaoNova);

// Downloads the package (to a file, under LimitePacoteBytes), checks its
// SHA-256 and its entries, unpacks it into "UpdateTMP", copies the running
// executable to "Backup/<VersaoTrevalin>/", puts the new executable in its
// place and starts it with "UPDATE". A failed step leaves the running
// executable as it was (a new copy that does not start gets the old one
// back), removes what the update had written (the package, "UpdateTMP") and
// writes a "QT" log row; what an update cut short by a kill left is removed
// by the next one. Synchronous: run it in a worker. Never throws. The package
// comes through http.
TResultadoAtualizacao AtualizarPrograma(const TOpcoesAtualizacao& opcoes, IHttpClient& http);

// Extracts every entry of the zip into path (existing files are replaced).
// Throws TError on an unreadable zip or entry, an entry that would leave path
// (absolute, "..", backslash) or a symbolic link, entries whose sizes add up
// to more than limiteBytes or to more than the space free in path
// (espacoLivre; empty: the file system's figure); checked before any file is
// written. The bytes written are counted as well, since a zip's sizes can
// lie: past an entry's size or past limiteBytes the extraction stops with
// TError (what was written stays for the caller to remove). Each file takes
// its place only once it is whole on disk (every block written, flushed, its
// size checked); a write that falls short (a full disk) throws TError naming
// it. gravacao: how the files reach the disk (empty: the real files).
void DescompactarZip(const QString& ZipFileName, const QString& Path,
                     qint64 limiteBytes = TOpcoesAtualizacao::kLimiteDescompactadoPadrao,
                     const std::function<qint64(const QString&)>& espacoLivre = {},
                     TAcessoArquivosReal* gravacao = nullptr);
// The entries of a zip (names); throws TError for an unsafe one as above.
QStringList EntradasZipSeguras(const QString& zipFileName);
