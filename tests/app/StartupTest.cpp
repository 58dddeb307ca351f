// The program's start: single instance with real processes, the main window's
// start-up against a real database, and a start while the database is down.
#include "core/infra/Connection.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "application/Aplicacao.h"
#include "ProgramaEmExecucao.h"
#include "core/orders/OrderStore.h"
#include "core/app/PollingDispatch.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/anotaai/AnotaAi.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "platform/SingleInstance.h"
#include "support/Controles.h"
#include "support/ArquivosRecusados.h"
#include "support/PermissoesReais.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/JanelaInicialTeste.h"
#include "ui/FancyDialog.h"
#include "ui/Inicial.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"
#include "integrations/Plataformas.h"
#include <QListView>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

namespace {

using TestEnv::Esperar;

// Every test on this fixture builds the window or TAplicacao inside this process, against the
// database the TDatabaseTest base provides, and edits the settings through Work before the start
// reads them.
class Startup : public TDatabaseTest {};

}  // namespace

// Settings are prepared before FormCreate because the start reads them: ITREVALIN is left empty
// and DeliveryMuch's TIMEOUT is set to a non-number, so the test can see the start write "N" and
// DeliveryMuch fall back to a timeout of 10000.
TEST_F(Startup, FormCreateWritesDefaultsStampsVersionAndReadsConfiguration) {
  Work->Setup("IFOOD", "ITREVALIN", "");
  Work->Setup("DELIVERYMUCH", "TIMEOUT", "abc");
  Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "Ab3$zY9!qW2@");
  // The platform rows carry the store ids, logins and tokens that the checks after the database
  // step look for in each integration's configuration.
  TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='loja-1', TOKENAA='tk-aa', TOKENAD='tk-ad', IDLOJAMC='mc-1', SENHAMP='' "
               "WHERE COD=1");
  TestEnv::Sql("UPDATE configplataforma SET IDLOJA='dd-1', LOGIN='dd@x', SENHA='s' WHERE PLATAFORMA='DD'");
  TestEnv::Sql("UPDATE configplataforma SET LOGIN='dm', SENHA='p' WHERE PLATAFORMA='DM'");

  // ConfirmarFechamento answers the close question, so the FormClose at the end goes ahead without
  // an operator.
  TJanelaInicialTeste frm;
  frm.ConfirmarFechamento = [] { return true; };
  // The spy exists before FormCreate so a completion signal sent during or just after the start is
  // not missed; its first argument tells whether the database step succeeded.
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();

  // These checks need no database: the labels, the 30-second order timer, the defaults written to
  // Setup.ini, the free Mister Cheff poll slot and DeliveryMuch's timeout ("abc" becomes 10000)
  // are all in place when FormCreate returns.
  EXPECT_EQ(frm.findChild<QLabel*>("lbVersao")->text(), "V.2024.03.06");
  EXPECT_EQ(frm.findChild<QLabel*>("lbServer")->text(), "Servidor: " + IPServer());
  EXPECT_EQ(frm.findChild<QPushButton*>("btAceitarAuto")->text(), "Aceitar Auto. (Desativado)");
  EXPECT_EQ(frm.Aplicacao().TimerChecarPedidos.interval(), 30000);
  EXPECT_EQ(LerIni("IFOOD", "ITREVALIN"), "N");
  EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
  EXPECT_FALSE(frm.Estado().EmAndamento.Busy(TPollingDispatch::Reserva(TPlataforma::MisterCheff, false)));
  auto* dm = dynamic_cast<TDeliveryMuch*>(frm.Plataformas().Buscar(TPlataforma::DeliveryMuch));
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->ConfigDM().Ler().TimeOutDM, 10000);

  // What follows exists only after InicializacaoBancoConcluida: the connection flag, the version
  // number stamped in configplataformas, and each integration's settings read from the rows
  // written above.
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_TRUE(frm.Estado().BancoConectado);
  EXPECT_EQ(TestEnv::Valor("SELECT VERSAOTREVALIN FROM configplataformas WHERE COD=1").toInt(), 20240306);
  auto* ifood = dynamic_cast<TIfood*>(frm.Plataformas().Buscar(TPlataforma::IFood));
  auto* od = dynamic_cast<TOpenDelivery*>(frm.Plataformas().Buscar(TPlataforma::MisterCheff));
  auto* dd = dynamic_cast<TDeliveryDireto*>(frm.Plataformas().Buscar(TPlataforma::DeliveryDireto));
  ASSERT_TRUE(ifood && od && dd);
  EXPECT_EQ(ifood->ConfigIF().Ler().IdLojaIF, "loja-1");
  EXPECT_EQ(od->ConfigOD().Ler().IdLojaMC, "mc-1");
  EXPECT_EQ(dd->ConfigDD().Ler().IDLojaDD, "dd-1");
  EXPECT_EQ(dd->ConfigDD().Ler().EmailDD, "dd@x");
  EXPECT_EQ(dm->ConfigDM().Ler().LoginDM, "dm");
  auto* aa = dynamic_cast<TAnotaAi*>(frm.Plataformas().Buscar(TPlataforma::AnotaAi));
  ASSERT_NE(aa, nullptr);
  EXPECT_EQ(aa->EstadoAA().Token.Texto(), "tk-aa");
  auto* ad = dynamic_cast<TAmoDelivery*>(frm.Plataformas().Buscar(TPlataforma::AmoDelivery));
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(ad->EstadoAD().Token.Texto(), "tk-ad");
  frm.FormClose();
}

// Values already in Setup.ini are not replaced: FUSO stays "-02:00" instead of the default
// "-03:00", and ACEITARPEDIDOAUTO "S" shows as activated on the button.
TEST_F(Startup, ExistingSetupValuesAndAutoAcceptStayAsTheyAre) {
  Work->Setup("CONFIG", "FUSO", "-02:00");
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TfrmInicial frm;
  frm.FormCreate();
  EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-02:00");
  EXPECT_EQ(frm.findChild<QPushButton*>("btAceitarAuto")->text(), "Aceitar Auto. (Ativado)");
  frm.FormClose();
}

TEST_F(Startup, StartedWithTheDatabaseDownItCompletesOnceTheDatabaseAnswers) {
  // The real port is kept so the test can give it back and bring the database "up" again.
  const QString porta = TIniFile(Work->File("Instalacao.ini")).ReadString("BANCO", "PORTA");
  Work->Instalacao("BANCO", "PORTA", "1");  // nothing listens there: "down"
  TfrmInicial frm;
  // A 100 ms reconnect interval lets both the recovery and the later loss show within Esperar's
  // wait.
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  // While the database is down, the disconnected image shows and the start is not complete, yet
  // the polling state already exists.
  ASSERT_TRUE(Esperar([&] { return frm.findChild<QLabel*>("imgBancoDesconectado")->isVisibleTo(&frm); }));
  EXPECT_FALSE(frm.Estado().BancoConectado);
  EXPECT_FALSE(frm.InicializacaoConcluida());
  EXPECT_FALSE(frm.Estado().EmAndamento.Busy(TPollingDispatch::Reserva(TPlataforma::MisterCheff, false)))
      << "the state exists from the start: the Mister Cheff poll is free";

  Work->Instalacao("BANCO", "PORTA", porta);  // "up"
  // The test expects a retry to pick up the restored port from Instalacao.ini with no restart, and
  // to complete the start and stamp the version.
  ASSERT_TRUE(Esperar([&] { return frm.InicializacaoConcluida(); }));
  EXPECT_TRUE(frm.Estado().BancoConectado);
  EXPECT_EQ(TestEnv::Valor("SELECT VERSAOTREVALIN FROM configplataformas WHERE COD=1").toInt(), 20240306);

  Work->Instalacao("BANCO", "PORTA", "1");  // down again: the flag follows
  ASSERT_TRUE(Esperar([&] { return !frm.Estado().BancoConectado; }));
  frm.FormClose();
}

// A "no" makes close() return false, keeps the window shown and the token timer running; a "yes"
// stops the timer at once, while Encerrado turns true only later, so it is awaited.
TEST_F(Startup, AnsweringNoKeepsTheWindowOpen) {
  TJanelaInicialTeste frm;
  frm.FormCreate();
  frm.show();
  frm.ConfirmarFechamento = [] { return false; };
  EXPECT_FALSE(frm.close());
  EXPECT_TRUE(frm.isVisible());
  EXPECT_TRUE(frm.Aplicacao().TimerTokens.isActive());
  frm.ConfirmarFechamento = [] { return true; };
  frm.close();
  EXPECT_FALSE(frm.Aplicacao().TimerTokens.isActive());
  ASSERT_TRUE(Esperar([&] { return frm.Encerrado(); }));
  EXPECT_FALSE(frm.isVisible());
}

// Runs the built program as real child processes, each with the offscreen platform and a runtime
// folder that decides which copies share one session lock.
class SingleInstance : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test uses its own runtime folder, so a developer's running copy is
    // never in the way.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // A fresh working folder for each test.
    work = std::make_unique<TWorkDir>();
  }
  void TearDown() override {
    // Every started copy is killed so none outlives the test and keeps holding a lock into the
    // next one.
    for (auto& p : procs) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
  // bitsReais: the program meets the permission bits as a plain user does,
  // also when the tests run as root.
  QProcess* Iniciar(const QStringList& args = {}, const QString& pastaSessao = {}, bool bitsReais = false) {
    // The process stays owned by procs; the returned pointer stays valid until the fixture ends.
    // An empty pastaSessao means the fixture's runtime folder, so copies started without it share
    // one session.
    auto p = std::make_unique<QProcess>();
    if (bitsReais) PermissoesReais::SemSobreposicao(*p);
    p->setWorkingDirectory(work->Path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", pastaSessao.isEmpty() ? runtime.path() : pastaSessao);
    p->setProcessEnvironment(env);
    // TREVALIN_BINARY_DIR is fixed at build time and names the folder of the binary under test.
    p->start(QStringLiteral(TREVALIN_BINARY_DIR) + "/trevalin", args);
    // EXPECT rather than ASSERT because gtest's ASSERT needs a function returning void; a failed
    // start still fails the test.
    EXPECT_TRUE(p->waitForStarted(5000));
    procs.push_back(std::move(p));
    return procs.back().get();
  }
  // The pid written in the single-instance lock file (0 while there is none).
  qint64 DonoDaTrava(const QString& pastaSessao = {}) const {
    // getLockInfo only reads the pid stored in the file without taking the lock; when there is no
    // lock file it returns false and this gives 0.
    QLockFile trava(QDir(pastaSessao.isEmpty() ? runtime.path() : pastaSessao).filePath("Trevalin.exe.lock"));
    qint64 pid = 0;
    return trava.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
  }
  // Readiness of a plain start: it holds the lock.
  bool EsperarTrava(QProcess* p) {
    // Both conditions are needed: a copy that has started but not yet taken the lock, or a lock
    // held by another copy, is not ready. The wait is up to 10 s.
    return Esperar([&] { return p->state() == QProcess::Running && DonoDaTrava() == p->processId(); }, 10000);
  }
  // The title under which the updated copy's beacon is looked for: the main caption followed by "
  // - Atualizado".
  static QString TituloAtualizado() { return CaptionPrincipal + " - Atualizado"; }
  QTemporaryDir runtime;
  std::unique_ptr<TWorkDir> work;
  std::vector<std::unique_ptr<QProcess>> procs;
};

// The second plain start ends by itself with exit code 0, not with an error, and the first copy
// keeps both running and the lock.
TEST_F(SingleInstance, SecondPlainStartEndsAtOnceAndTheFirstKeepsRunning) {
  QProcess* first = Iniciar();
  ASSERT_TRUE(EsperarTrava(first));
  QProcess* second = Iniciar();
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_EQ(DonoDaTrava(), first->processId()) << "the first copy still holds the lock";
}

// Started with "UPDATE", the new copy does not step aside: both copies run side by side, and the
// updated one announces itself through TUpdatedCopyBeacon.
TEST_F(SingleInstance, UpdatedCopyRunsBesideTheOldOneAndPlainStartsStepAside) {
  QProcess* old = Iniciar();
  ASSERT_TRUE(EsperarTrava(old));
  QProcess* updated = Iniciar({"UPDATE"});
  ASSERT_TRUE(Esperar([&] { return TUpdatedCopyBeacon::Existe(TituloAtualizado()); }, 10000))
      << "the updated copy announces itself";
  EXPECT_EQ(updated->state(), QProcess::Running);
  EXPECT_EQ(old->state(), QProcess::Running) << "the old copy may still be ending: both run";
  // With the old copy gone, a plain start still ends with 0 while the updated copy runs, so the
  // updated copy's presence alone makes plain starts step aside.
  old->kill();
  old->waitForFinished(5000);
  QProcess* plain = Iniciar();
  ASSERT_TRUE(plain->waitForFinished(10000));
  EXPECT_EQ(plain->exitCode(), 0);
  EXPECT_EQ(updated->state(), QProcess::Running);
}

// Two user sessions, each with its runtime folder: the updated copy of one is
// never seen by the other, whose plain start runs; within the session the
// plain start still steps aside.
TEST_F(SingleInstance, EachUserSessionRunsItsOwnCopy) {
  QTemporaryDir outraSessao;
  QProcess* updated = Iniciar({"UPDATE"});
  ASSERT_TRUE(Esperar([&] { return TUpdatedCopyBeacon::Existe(TituloAtualizado()); }, 10000));
  // QDir::System is in the filter so that special file entries, such as sockets, are listed along
  // with regular files.
  EXPECT_FALSE(QDir(runtime.path()).entryList({"trevalin-*"}, QDir::System | QDir::Files).isEmpty())
      << "the beacon lives in the session's runtime folder";

  // A plain start in another runtime folder sees no beacon there and takes that folder's lock.
  QProcess* outra = Iniciar({}, outraSessao.path());
  ASSERT_TRUE(Esperar([&] { return outra->state() == QProcess::Running && DonoDaTrava(outraSessao.path()) == outra->processId(); },
                      10000))
      << "the other session's plain start runs";
  // In the first session the plain start still ends with 0.
  QProcess* mesma = Iniciar();
  ASSERT_TRUE(mesma->waitForFinished(10000));
  EXPECT_EQ(mesma->exitCode(), 0);
  EXPECT_EQ(updated->state(), QProcess::Running);
  EXPECT_EQ(outra->state(), QProcess::Running);
}

// The real program with settings it cannot read or write: it runs, names the
// file on the standard error, and leaves it as it was. A folder where
// Setup.ini should be fails for every user; the permission bits are met as a
// plain user meets them (a root program starts without its override).
TEST_F(SingleInstance, TheProgramRunsWithSettingsItCannotReadOrWrite) {
  // semRoot marks the cases that rest on permission bits, so their child is started with the real
  // bits; a folder in place of Setup.ini fails for any user.
  struct TCaso {
    const char* nome;
    bool semRoot;
  };
  for (const TCaso c : {TCaso{"a folder named Setup.ini", false}, TCaso{"Setup.ini read-only", true},
                        TCaso{"working folder read-only", true}}) {
    SCOPED_TRACE(c.nome);
    // Each case gets a fresh working folder; the old one is released first.
    work.reset();
    work = std::make_unique<TWorkDir>();
    const QString setup = work->File("Setup.ini");
    QByteArray antes;
    // The folder case swaps the file for a folder of the same name; the other cases record the
    // bytes to compare after the run.
    if (!c.semRoot) {
      QFile::remove(setup);
      ASSERT_TRUE(QDir().mkdir(setup));
    } else {
      QFile f(setup);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      antes = f.readAll();
    }
    // The working-folder case takes write access from the folder itself; the other case takes it
    // from Setup.ini.
    const QString alvo = QString(c.nome).startsWith("working") ? work->Path() : setup;
    const auto bits = QFile::permissions(alvo);
    // Only owner read and execute stay, so nobody can write; the old bits were saved to be
    // restored afterwards.
    if (c.semRoot) QFile::setPermissions(alvo, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    QProcess* p = Iniciar({}, {}, c.semRoot);
    QByteArray erro;
    // Standard error is added up on each poll, since readAllStandardError drains it; the wait also
    // stops if the process ends, so a crash is not waited out.
    ASSERT_TRUE(Esperar([&] {
      erro += p->readAllStandardError();
      return erro.contains("Setup.ini") || erro.contains("pasta de trabalho") || p->state() != QProcess::Running;
    }, 10000));
    EXPECT_TRUE(erro.contains("Setup.ini") || erro.contains("pasta de trabalho")) << erro.toStdString();
    // After naming the file, the copy must still run and hold the lock.
    ASSERT_TRUE(EsperarTrava(p)) << "it runs and holds the lock";
    p->kill();
    p->waitForFinished(5000);
    // The bits are restored before reading the file back and before the folder is removed.
    if (c.semRoot) QFile::setPermissions(alvo, bits);
    if (c.semRoot) {
      QFile f(setup);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), antes);
    } else {
      EXPECT_TRUE(QFileInfo(setup).isDir());
    }
  }
}

// The IF and AA switches are on in Setup.ini, and one recording fake is registered for both
// platforms, so its call list shows which timer reached which one.
TEST_F(Startup, TimersCallEnabledPlatformsAndStopWhenTheirSwitchGoesOff) {
  Work->Setup("IFOOD", "HABILITARIF", "S");
  Work->Setup("ANOTAAI", "HABILITARAA", "S");
  auto fake = std::make_shared<TRecordingPlatforms>();
  TfrmInicial frm;
  frm.Plataformas().Registrar("IF", fake);
  frm.Plataformas().Registrar("AA", fake);
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  // Both intervals are shortened to 150 ms so several ticks fit within Esperar's wait.
  frm.Aplicacao().TimerTokens.setInterval(150);
  frm.Aplicacao().TimerChecarPedidos.setInterval(150);
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));
  // At least two calls of each kind prove repeated ticks rather than a single call.
  ASSERT_TRUE(Esperar([&] {
    const QStringList c = fake->Chamadas();
    return c.count("Token(IF)") >= 2 && c.count("Polling(IF)") >= 2 && c.count("Polling(AA)") >= 2;
  }));
  EXPECT_EQ(fake->Chamadas().count("Token(AA)"), 0) << "Anota AI has no token step";

  // The switch is turned off in the file while the program runs, which the later checks expect the
  // ticks to read.
  Work->Setup("IFOOD", "HABILITARIF", "N");
  // Calls started before the switch went off end; ticks from here on read it.
  ASSERT_TRUE(TPollingDispatch::AguardarChamadas(5000));
  // The list is cleared only after the calls in flight have ended, so any IF call seen from here
  // on came from a tick after the switch went off; two AA polls prove such ticks happened.
  fake->Limpar();
  ASSERT_TRUE(Esperar([&] { return fake->Chamadas().count("Polling(AA)") >= 2; }));
  EXPECT_EQ(fake->Chamadas().filter("(IF)").size(), 0) << fake->Chamadas().join(" ").toStdString();
  frm.FormClose();
}

// Each order's statuses lead the status monitor to a different action: T/I for IF gives DISPATCH,
// P/V for MP gives READY, and F/I with ABERTO "N" for AD gives SENT plus archiving into the "am"
// tables.
TEST_F(Startup, RunningProgramReportsProgressAndArchivesClosedOrders) {
  auto fake = std::make_shared<TRecordingPlatforms>();
  TfrmInicial frm;
  for (const char* p : {"IF", "MP", "AD"}) frm.Plataformas().Registrar(p, fake);
  auto conn = TestEnv::Conexao();
  struct {
    const char* pedido;
    const char* plataforma;
    const char* status;        // movimento.STATUS
    const char* statusIfood;   // movimento.STATUSIFOOD
    const char* aberto;
  } pedidos[] = {{"if-1", "IF", "T", "I", "S"}, {"mp-1", "MP", "P", "V", "S"}, {"ad-1", "AD", "F", "I", "N"}};
  for (const auto& p : pedidos) {
    conn->Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO, IDPEDIDO) "
               "values (:c, :p, 'C', 'E', :e)",
               {{":c", p.pedido}, {":p", p.plataforma}, {":e", QString("ev-") + p.pedido}});
    // LAST_INSERT_ID() ties the detail row to the ifoodmovimento row inserted just before on the
    // same connection, so the insert order matters.
    conn->Exec("insert into ifooddetmovimento (CODMOV, NOME, PLATAFORMA) values (LAST_INSERT_ID(), 'X', :p)",
               {{":p", p.plataforma}});
    conn->Exec("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
               "values (:c, :s, :si, :a, 'E')",
               {{":c", p.pedido}, {":s", p.status}, {":si", p.statusIfood}, {":a", p.aberto}});
  }
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  frm.FormCreate();
  // Set after FormCreate so the monitor ticks every 150 ms.
  frm.Aplicacao().TimerMonitorStatus.setInterval(150);
  ASSERT_TRUE(Esperar([&] {
    const QStringList c = fake->Chamadas();
    return c.contains("Acao(IF,DISPATCH,if-1)") && c.contains("Acao(MP,READY,mp-1)") &&
           c.contains("Acao(AD,SENT,ad-1)") && TestEnv::Contar("ifoodmovimentoam", "CODPEDIDO='ad-1'") == 1;
  })) << fake->Chamadas().join(" ").toStdString();
  // Archiving moves the order: ad-1 leaves ifoodmovimento and its detail row is now in
  // ifooddetmovimentoam.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ad-1'"), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimentoam"), 1);
  // After the dispatch, if-1's STATUSIFOOD has been set to "T".
  EXPECT_EQ(TestEnv::Valor("select STATUSIFOOD from movimento where CODPEDIDOIFOOD='if-1'").toString(), "T");
  frm.FormClose();
}

// Each click flips both the button text and the value written to Setup.ini ("S" or "N").
TEST_F(Startup, AutoAcceptButtonSwitchesTheSetting) {
  TfrmInicial frm;
  frm.FormCreate();
  auto* bt = frm.findChild<QPushButton*>("btAceitarAuto");
  bt->click();
  EXPECT_EQ(bt->text(), "Aceitar Auto. (Ativado)");
  EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "S");
  bt->click();
  EXPECT_EQ(bt->text(), "Aceitar Auto. (Desativado)");
  EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "N");
  frm.FormClose();
}

// One waiting MP order for the customer Ana; pressing accept before anything is selected opens no
// dialog.
TEST_F(Startup, AcceptButtonAsksOnlyForTheOrderSelectedInTheList) {
  TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO, CLIENTE, VALOR, "
               "DATAHORAPEDIDO) VALUES ('mp-1', 'MP', 'P', 'E', 'Ana', 10, NOW())");
  auto fake = std::make_shared<TRecordingPlatforms>();
  TfrmInicial frm;
  frm.Plataformas().Registrar("MP", fake);
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  frm.show();
  ASSERT_TRUE(Esperar([&] { return done.count() > 0; }));
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->Modelo()->rowCount() == 1; }));

  Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->btAceitar->click();  // nothing selected: nothing happens
  // Lets any queued reaction to the click run before the dialog is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(Controle<TFancyDialog>(frm, "diag")->Aberto());

  auto* lista = Controle<TOrderListPanel>(frm, "ListaPedidosPanel")->ListViewPedidos;
  // Selecting the row loads the details; the accept button turns on only once they are shown.
  lista->setCurrentIndex(lista->model()->index(0, 0));
  // The button acts on the order the details show: it waits for them.
  ASSERT_TRUE(Esperar([&] { return Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->btAceitar->isEnabled(); }));
  EXPECT_EQ(Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->lbNome->text(), "Ana");
  Controle<TOrderDetailsPanel>(frm, "DetalhesPanel")->btAceitar->click();
  // Accept only opens the confirmation dialog, whose text ends with the customer's name; nothing
  // reaches the platform before an answer, and FormClose ends the test without one.
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); })) << "the operator is asked to confirm";
  EXPECT_TRUE(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().endsWith("Ana")) << "the question names the order";
  EXPECT_TRUE(fake->Chamadas().isEmpty()) << "nothing is sent before the answer";
  frm.FormClose();
}

namespace {
// A file that cannot be opened reads as an empty array, so a missing file compares as empty.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// The start goes on whatever its settings files and working folder allow, and
// names what it cannot read or write, in the log once the database answers
// (the standard error: the process tests below; the window: the test after). A file it could not read or
// write is left as it was.
TEST_F(Startup, StartsWhateverTheSettingsFilesAllowAndNamesWhatItCannotUse) {
  // bancoResponde is false where Setup.ini or Instalacao.ini cannot be read, so the database step
  // and the log row are not checked in those cases.
  struct TCaso {
    const char* nome;
    const char* arquivo;     // the file or folder refused ("." the working folder)
    bool leitura;            // its reading is refused (else its writing)
    bool pasta;              // a folder stands where the file should be
    const char* nomeado;     // what the operator is told about
    bool bancoResponde;      // the database still answers (Setup.ini and Instalacao.ini read)
  };
  const TCaso casos[] = {
      {"Setup.ini read-only", "Setup.ini", false, false, "Setup.ini", true},
      {"working folder read-only", ".", false, false, "pasta de trabalho", true},
      {"Setup.ini unreadable", "Setup.ini", true, false, "Setup.ini", false},
      {"a folder named Setup.ini", "Setup.ini", true, true, "Setup.ini", false},
      {"Instalacao.ini unreadable", "Instalacao.ini", true, false, "Instalacao.ini", false},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nome);
    Work.reset();  // the folder of the case before gives the current one back first
    Work = std::make_unique<TWorkDir>();
    // A clean database makes the log count of 1 belong to this case alone.
    TestEnv::LimparBanco();
    const QString alvo = QString(c.arquivo) == "." ? Work->Path() : Work->File(c.arquivo);
    std::unique_ptr<TArquivosRecusados> recusa;
    // The folder case places a real folder; the others make TArquivosRecusados refuse either
    // reading or writing the target for as long as the object lives.
    if (c.pasta) {
      QFile::remove(alvo);
      ASSERT_TRUE(QDir().mkdir(alvo));
    } else {
      recusa = std::make_unique<TArquivosRecusados>(c.leitura ? QStringList{alvo} : QStringList{},
                                                    c.leitura ? QStringList{} : QStringList{alvo});
    }
    const QByteArray setup = Bytes(Work->File("Setup.ini")), instalacao = Bytes(Work->File("Instalacao.ini"));
    // Without FUSO the start has a default to write, so the write path is exercised.
    ASSERT_FALSE(setup.contains("FUSO")) << "the start has a default to write";

    TAplicacao app;
    app.TimerConnectLive.setInterval(100);
    QSignalSpy pronto(&app, &TAplicacao::InicializacaoBancoConcluida);
    // The start still succeeds with a refused file, and the active order timer shows the program
    // runs.
    ASSERT_TRUE(app.Iniciar());
    EXPECT_TRUE(app.TimerChecarPedidos.isActive()) << "the program runs";
    EXPECT_TRUE(app.ProblemasArquivos().join(" ").contains(c.nomeado)) << app.ProblemasArquivos().join(" ").toStdString();
    if (c.bancoResponde) {
      ASSERT_TRUE(Esperar([&] { return pronto.count() > 0; }));
      // Pending log rows are flushed before counting exactly one QT row naming the file.
      ASSERT_TRUE(EsvaziarLogs());
      EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE :n", {{":n", QString("%") + c.nomeado + "%"}}),
                1);
    }
    app.Fechar();
    // The refusal is lifted before the files are read back, so the comparison reads the real
    // bytes.
    recusa.reset();
    if (c.pasta) {
      EXPECT_TRUE(QFileInfo(alvo).isDir());
    } else {
      // The Instalacao.ini case skips Setup.ini, which the start may write there.
      if (QString(c.arquivo) != "Instalacao.ini") EXPECT_EQ(Bytes(Work->File("Setup.ini")), setup) << "left as it was";
      EXPECT_EQ(Bytes(Work->File("Instalacao.ini")), instalacao);
    }
  }
}

// A line with a non-ASCII byte is appended; after the defaults are written, that byte must still
// be a single byte, not the two-byte form checked for further down.
TEST_F(Startup, ALatin1SetupKeepsItsBytesWhenTheStartWritesItsDefaults) {
  QFile f(Work->File("Setup.ini"));
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("[GERAL]\r\nNOME=Padr\xE3o\r\n");
  f.close();
  TAplicacao app;
  ASSERT_TRUE(IniciarAplicacao(app));
  EXPECT_TRUE(app.ProblemasArquivos().isEmpty());
  const QByteArray depois = Bytes(Work->File("Setup.ini"));
  EXPECT_TRUE(depois.contains("NOME=Padr\xE3o")) << depois.toStdString();
  EXPECT_FALSE(depois.contains("\xC3\xA3"));
  EXPECT_EQ(LerIni("CONFIG", "FUSO"), "-03:00");
  EXPECT_EQ(LerIni("IFOOD", "ITREVALIN"), "N");
  app.Fechar();
}

TEST_F(Startup, TheWindowTellsTheOperatorWhatItCannotWrite) {
  // Only writing Setup.ini is refused; the window must show a dialog that names the file.
  TArquivosRecusados recusa({}, {Work->File("Setup.ini")});
  TfrmInicial frm;
  frm.FormCreate();
  frm.show();
  ASSERT_TRUE(Esperar([&] { return Controle<TFancyDialog>(frm, "diag")->Aberto(); }));
  EXPECT_TRUE(Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().contains("Setup.ini")) << Controle<TFancyDialog>(frm, "diag")->LabelMensagem->text().toStdString();
  frm.FormClose();
}

// A working folder on a full disk: whichever step of the replacement the disk
// fails, the start keeps Setup.ini's bytes, runs, and names the file to the
// operator and in the log. The defaults the start fills in are each a case:
// the time zone (the start's own) and iFood's switch (a marketplace's).
TEST_F(Startup, AFullDiskNeverEmptiesSetupIniAndIsNamed) {
  using TFalha = TArquivosRecusados::TFalha;
  // Each case makes a different step of replacing Setup.ini fail; comFuso leaves only iFood's
  // switch to write.
  const struct {
    const char* nome;
    TFalha falha;
    bool comFuso;  // the time zone is there: only iFood's switch is written
  } casos[] = {
      {"write refused", TFalha::Escrita, false},
      {"short write", TFalha::EscritaCurta, false},
      {"write reported whole, copy short", TFalha::EscritaPerdida, false},
      {"flush fails", TFalha::Descarga, false},
      {"commit fails", TFalha::Confirmacao, false},
      {"flush fails, only iFood's switch to write", TFalha::Descarga, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Work.reset();
    Work = std::make_unique<TWorkDir>();
    TestEnv::LimparBanco();
    // If a failure emptied Setup.ini, this "S" would be lost and the IniHabilitado check would
    // fail.
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    if (c.comFuso) Work->Setup("CONFIG", "FUSO", "-03:00");
    const QByteArray antes = Bytes(Work->File("Setup.ini"));
    // No file is refused; only the injected write failure applies, for the rest of the case.
    TArquivosRecusados disco({}, {});
    disco.FalharGravacao(c.falha);

    TAplicacao app;
    ASSERT_TRUE(IniciarAplicacao(app));
    EXPECT_TRUE(app.TimerChecarPedidos.isActive()) << "the program runs";
    const QString problemas = app.ProblemasArquivos().join(" ");
    EXPECT_TRUE(problemas.contains("Setup.ini")) << problemas.toStdString();
    ASSERT_TRUE(EsvaziarLogs());
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE '%Setup.ini%'"), 1);
    EXPECT_EQ(Bytes(Work->File("Setup.ini")), antes);
    EXPECT_TRUE(IniHabilitado("GERAL", "ACEITARPEDIDOAUTO")) << "the settings are all still there";
    app.Fechar();
  }
}

// A start with nothing to fill in writes nothing: Setup.ini keeps its bytes
// and the time of its last change, and a disk that would refuse every write
// is never asked.
TEST_F(Startup, AStartWithNothingToChangeLeavesSetupIniUntouched) {
  // Every default is already present, so the start has nothing to write; the modification time is
  // moved back three days, so even a rewrite with identical bytes would show a new time.
  Work->Setup("CONFIG", "FUSO", "-03:00");
  Work->Setup("IFOOD", "ITREVALIN", "N");
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Work->Setup("DELIVERYMUCH", "HABILITARDM", "S");
  const QString setup = Work->File("Setup.ini");
  {
    QFile f(setup);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
  }
  const QByteArray antes = Bytes(setup);
  const QDateTime mtime = QFileInfo(setup).lastModified();
  TArquivosRecusados disco({}, {});
  // Any write would fail, so an empty problem list shows that no write was tried.
  disco.FalharGravacao(TArquivosRecusados::TFalha::Escrita);

  TfrmInicial frm;
  ASSERT_TRUE(IniciarJanela(frm));
  EXPECT_EQ(frm.Aplicacao().ProblemasArquivos(), QStringList{});
  frm.FormClose();
  EXPECT_EQ(Bytes(setup), antes);
  EXPECT_EQ(QFileInfo(setup).lastModified(), mtime);
}
// A shutdown, Ctrl+C or a closed terminal runs the program's close: the
// process writes its log row naming the signal and ends with 0, not killed
// by the signal.
TEST_F(Startup, TerminationSignalsRunTheNormalClose) {
  // Each signal gets its own session folder and a clean database, so exactly one close row is
  // expected.
  for (const int sinal : {SIGTERM, SIGINT, SIGHUP}) {
    const QString nome = sinal == SIGTERM ? "SIGTERM" : sinal == SIGINT ? "SIGINT" : "SIGHUP";
    SCOPED_TRACE(nome.toStdString());
    TestEnv::LimparBanco();
    QTemporaryDir sessao;
    QProcess p;
    p.setWorkingDirectory(Work->Path());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", sessao.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TREVALIN_BINARY_DIR) + "/trevalin");
    ASSERT_TRUE(p.waitForStarted(5000));
    // Readiness: the single-instance lock is taken after the handlers are in.
    QLockFile trava(QDir(sessao.path()).filePath("Trevalin.exe.lock"));
    ASSERT_TRUE(Esperar([&] {
      qint64 pid = 0;
      return trava.getLockInfo(&pid, nullptr, nullptr) && pid == p.processId();
    }, 10000));
    ::kill(static_cast<pid_t>(p.processId()), sinal);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0);
    // The close writes a log row starting with "Fechamento | " followed by the signal's name.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='QT' AND INFO LIKE :n", {{":n", "Fechamento | " + nome + "%"}}), 1);
  }
}
