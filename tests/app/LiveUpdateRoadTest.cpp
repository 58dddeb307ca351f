// The whole update road in the running window: the restaurant system's
// version, the check, the banner, "Mais Informações", "ATUALIZAR", the swap and
// the restart, against one fake server, the real database and a temporary
// folder holding a stand-in for the running executable.
#include "core/infra/Crypto.h"
#include "support/Controles.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/Inicial.h"
#include "ui/LiveUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

using TestEnv::Esperar;

// The same key is written to the install settings as CHAVES/AES and used to encrypt the stored
// store token, so the program can decrypt AUTENT and send it in plain as the check's token
// parameter; it is 32 characters long.
const QString kChaveAES = "0123456789abcdefghijABCDEFGHIJ!@";

// Builds the update package in memory as a zip with one entry named "trevalin" holding the given
// bytes; the zip goes to a temporary folder and is read back, so the returned bytes are exactly
// what the check reply's sha256 is computed over.
QByteArray PacoteCom(const QByteArray& executavel) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath("p.zip");
  {
    // The inner scope closes the zip before it is read back, so the file on disk is complete when
    // QFile opens it.
    QuaZip zip(caminho);
    zip.open(QuaZip::mdCreate);
    QuaZipFile f(&zip);
    f.open(QIODevice::WriteOnly, QuaZipNewInfo("trevalin"));
    f.write(executavel);
    f.close();
    zip.close();
  }
  QFile f(caminho);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Returns "<missing>" for a file that cannot be opened, so a failed comparison names the problem
// instead of showing an empty value.
QByteArray Ler(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class LiveUpdateRoad : public TDatabaseTest {};

TEST_F(LiveUpdateRoad, OfferedVersionIsDownloadedSwappedAndRestartedWithUpdate) {
  TFakeHttpServer server;
  Work->Instalacao("CHAVES", "AES", kChaveAES);
  // The check URL carries the "/v1" prefix, while the package URL is the bare server address that
  // the "/Arquivos/Update/..." path is appended to.
  Work->Instalacao("ATUALIZACAO", "URL", server.Url() + "/v1");
  Work->Instalacao("ATUALIZACAO", "SENHA", "xy654321");
  Work->Instalacao("ATUALIZACAO", "URLPACOTE", server.Url());
  Work->Instalacao("VORSEL", "PORTAAPI", QString::number(server.Port()));
  TestEnv::Sql("INSERT INTO config (AUTENT) VALUES (:a)",
               {{":a", CriptografarAESComChave("C", "token-loja-7", kChaveAES)}});

  const QByteArray pacote = PacoteCom("NEW");
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(pacote, QCryptographicHash::Sha256).toHex());
  server.Responder("GET", "/v1/listdados", {200, R"({"versao":"2024.02.01"})"});
  // The offered version 20991231 is later than the running 20240306, and the sha256 is the
  // package's own hash, so the download passes its check.
  server.Responder("GET", "/v1/atualizacoes/checar",
                   {200, R"({"descricao":"Nova versão","versao":"20991231","versaoMinimaVorsel":"20240201",)"
                         R"("sha256":")" + sha.toStdString() + R"("})"});
  // The package path carries the offered version 20991231 written as "2099.12.31".
  server.Responder("GET", "/Arquivos/Update/trevalin/2099.12.31/Trevalin.zip", {200, pacote.toStdString(), "application/zip"});

  QTemporaryDir instalacao;
  // A file holding "OLD" plays the running executable: after the swap it must hold "NEW", and the
  // old bytes must sit under Backup/<running version>.
  const QString exe = instalacao.filePath("trevalin");
  {
    QFile f(exe);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("OLD");
  }

  TJanelaInicialTeste frm;
  int perguntas = 0;
  frm.ConfirmarFechamento = [&] {
    ++perguntas;
    return true;
  };
  std::vector<std::pair<QString, QStringList>> iniciados;
  std::vector<int> codigos;
  Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->Executavel = exe;
  // Records launches instead of starting a process, so the restart can be checked by path and
  // arguments.
  Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->AbrirPrograma = [&](const QString& p, const QStringList& a) {
    iniciados.push_back({p, a});
    return true;
  };
  frm.EncerrarPrograma = [&](int codigo) { codigos.push_back(codigo); };
  frm.AtrasoNewsMs = 20;
  // Short delays keep the banner and the connection timer within the wait's reach.
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  frm.FormCreate();
  frm.show();

  // The banner counts as in once its maximum height reaches 50.
  ASSERT_TRUE(Esperar([&] { return Controle<QFrame>(frm, "rcPanelNews")->maximumHeight() == 50; })) << "the banner slides in";
  ASSERT_EQ(server.Requests("GET", "/v1/listdados").size(), 1u);
  const auto checagens = server.Requests("GET", "/v1/atualizacoes/checar");
  ASSERT_EQ(checagens.size(), 1u);
  EXPECT_EQ(checagens[0].Header("Authorization"), "Basic " + QByteArray("quorna:xy654321").toBase64().toStdString());
  EXPECT_EQ(checagens[0].Param("programa"), "TREVALIN");
  EXPECT_EQ(checagens[0].Param("token"), "token-loja-7");
  EXPECT_EQ(checagens[0].Param("versao"), "20240306");
  EXPECT_EQ(frm.Estado().GVersaoVorsel, 20240201);

  Controle<QPushButton>(frm, "btNewsOK")->click();
  ASSERT_TRUE(Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->isVisible());
  QSignalSpy fim(Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate"), &TfrmLiveUpdate::AtualizacaoConcluida);
  Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->btAtualizar->click();
  // On a timeout the update window's status text is printed, showing where the road stopped.
  ASSERT_TRUE(Esperar([&] { return !codigos.empty(); })) << Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->lbStatus->text().toStdString();

  EXPECT_EQ(codigos, std::vector<int>{0});
  EXPECT_EQ(perguntas, 0) << "no close question";
  // The backup folder is named after the running version, 20240306.
  EXPECT_EQ(Ler(instalacao.filePath("Backup/20240306/trevalin")), "OLD");
  EXPECT_EQ(Ler(exe), "NEW");
  ASSERT_EQ(iniciados.size(), 1u);
  EXPECT_EQ(iniciados[0].first, exe);
  EXPECT_EQ(iniciados[0].second, QStringList{"UPDATE"});
  // Both timers must be stopped by the time the program ends for the restart.
  EXPECT_FALSE(frm.Aplicacao().TimerTokens.isActive());
  EXPECT_FALSE(frm.Aplicacao().TimerConnectLive.isActive());
  ASSERT_EQ(fim.count(), 1);
  EXPECT_TRUE(fim.at(0).at(0).toBool());
  // A screenshot of the finished update window is saved only when TREVALIN_GRAB_DIR is set.
  const QString dir = qEnvironmentVariable("TREVALIN_GRAB_DIR");
  if (!dir.isEmpty()) Controle<TfrmLiveUpdate>(frm, "frmLiveUpdate")->grab().save(dir + "/live-update-concluida.png");
}

}  // namespace
