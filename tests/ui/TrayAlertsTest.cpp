// Balloons and sounds: one restartable hide timer, texts cut to the
// notification area's limits, calls from workers handed to the UI thread, the
// in-window notice where the desktop has no tray, and sounds that never block.
#include "ui/TrayAlerts.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMutex>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The test keeps this record after the fake is moved into TTrayAlerts, so it can still read the
// logged calls and the visibility.
struct TTrayRegistro {
  QStringList Chamadas;
  bool Visivel = false;
};

// Logs each call as text in the order made, so tests compare the exact call sequence.
class TTrayFalso : public ITrayIcon {
public:
  explicit TTrayFalso(TTrayRegistro* r) : R(r) {}
  void Show() override {
    R->Chamadas << "Show";
    R->Visivel = true;
  }
  void ShowBallonHint(const QString& t, const QString& m, TBalloonIconType tipo) override {
    // The icon type is logged as its integer, so the expected 3 for Error and 0 for the default
    // depend on TBalloonIconType's values.
    R->Chamadas << QString("Balloon(%1,%2,%3)").arg(t, m).arg(int(tipo));
  }
  void Hide() override {
    R->Chamadas << "Hide";
    R->Visivel = false;
  }
  bool Visivel() const override { return R->Visivel; }
  void DefinirHint(const QString& h) override { R->Chamadas << "Hint(" + h + ")"; }
  TTrayRegistro* R;
};

// Logs each play with its full path, and each stop.
class TSomFalso : public ISomPlayer {
public:
  explicit TSomFalso(QStringList* c) : C(c) {}
  void Tocar(const QString& caminho) override { *C << "Tocar(" + caminho + ")"; }
  void Parar() override { *C << "Parar"; }
  QStringList* C;
};

}  // namespace

TEST(TrayAlerts, ABalloonShowsTheIconAndOneTimerHidesItAfterTheLatestAlert) {
  QWidget janela;
  TTrayRegistro reg;
  QStringList sons;
  TTrayAlerts a(&janela, std::make_unique<TTrayFalso>(&reg), std::make_unique<TSomFalso>(&sons));
  a.ShowAlertaTray("ALERTA", "Sem pagamentos no pedido", TBalloonIconType::Error);
  EXPECT_EQ(reg.Chamadas, QStringList({"Show", "Balloon(ALERTA,Sem pagamentos no pedido,3)"}));
  EXPECT_TRUE(a.TimerOcultar().isActive());
  // The hide timer's interval is 9000 ms.
  EXPECT_EQ(a.TimerOcultar().interval(), 9000);

  // A later alert restarts the one timer: it is not cut short by the first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.TimerOcultar().remainingTime() < 8900; }, 5000));
  const int antes = a.TimerOcultar().remainingTime();
  a.ShowAlertaTray("Pedido", "Você tem um novo pedido");
  EXPECT_GT(a.TimerOcultar().remainingTime(), antes);
  EXPECT_TRUE(reg.Visivel);

  // When it fires, the icon goes.
  QMetaObject::invokeMethod(const_cast<QTimer*>(&a.TimerOcultar()), "timeout", Qt::DirectConnection);
  EXPECT_FALSE(reg.Visivel);
  EXPECT_EQ(reg.Chamadas.last(), "Hide");
}

TEST(TrayAlerts, TextsAreCutToTheNotificationAreaLimits) {
  QWidget janela;
  TTrayRegistro reg;
  QStringList sons;
  TTrayAlerts a(&janela, std::make_unique<TTrayFalso>(&reg), std::make_unique<TSomFalso>(&sons));
  // The limits checked are 100 title chars cut to 63, 400 message chars cut to 255, and 200 hint
  // chars cut to 127.
  a.ShowAlertaTray(QString(100, 't'), QString(400, 'm'));
  EXPECT_EQ(reg.Chamadas.last(), QString("Balloon(%1,%2,0)").arg(QString(63, 't'), QString(255, 'm')));
  a.DefinirHint(QString(200, 'h'));
  EXPECT_EQ(reg.Chamadas.last(), "Hint(" + QString(127, 'h') + ")");
}

TEST(TrayAlerts, CallsFromAWorkerRunOnTheUiThread) {
  QWidget janela;
  TTrayRegistro reg;
  QStringList sons;
  TTrayAlerts a(&janela, std::make_unique<TTrayFalso>(&reg), std::make_unique<TSomFalso>(&sons));
  // Both calls are made from a thread that is not the UI thread.
  std::thread t([&] {
    a.ShowAlertaTray("T", "de uma tarefa");
    a.PlaySom("NovoPedido.wav", true);
  });
  t.join();
  EXPECT_TRUE(reg.Chamadas.isEmpty());  // not yet: queued to the UI thread
  // qWaitFor runs the event loop, which runs the queued calls: "Show" and the balloon make two
  // tray calls.
  EXPECT_TRUE(QTest::qWaitFor([&] { return reg.Chamadas.size() == 2 && sons.size() == 1; }, 2000));
  EXPECT_TRUE(a.TimerOcultar().isActive());
  // A bare file name is resolved against the current directory.
  EXPECT_EQ(sons[0], "Tocar(" + QDir::current().filePath("NovoPedido.wav") + ")");
}

TEST(TrayAlerts, PlaySomPlaysFromTheWorkingDirectoryAndStops) {
  QWidget janela;
  TTrayRegistro reg;
  QStringList sons;
  TTrayAlerts a(&janela, std::make_unique<TTrayFalso>(&reg), std::make_unique<TSomFalso>(&sons));
  a.PlaySom("NovoPedido.wav", true);
  // An empty path with false only stops the sound.
  a.PlaySom({}, false);
  EXPECT_EQ(sons, QStringList({"Tocar(" + QDir::current().filePath("NovoPedido.wav") + ")", "Parar"}));
}

TEST(TrayAlerts, WithoutATrayTheNoticeShowsInsideTheWindow) {
  // The test only holds where no tray exists, as with the offscreen platform.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen has none
  QWidget janela;
  janela.resize(800, 600);
  janela.show();
  // With no fakes passed, the real tray is used, and without a tray the notice frame is created
  // inside the window.
  TTrayAlerts a(&janela);
  auto* aviso = janela.findChild<QFrame*>("nTrayIcon");
  ASSERT_NE(aviso, nullptr);
  EXPECT_FALSE(aviso->isVisible());
  a.ShowAlertaTray("Pedido", "Você tem um novo pedido");
  EXPECT_TRUE(aviso->isVisible());
  EXPECT_EQ(janela.findChild<QLabel*>("lbTrayTitulo")->text(), "Pedido");
  EXPECT_EQ(janela.findChild<QLabel*>("lbTrayTexto")->text(), "Você tem um novo pedido");
  EXPECT_TRUE(aviso->geometry().right() <= janela.width());
  EXPECT_FALSE(aviso->hasFocus());
  QMetaObject::invokeMethod(const_cast<QTimer*>(&a.TimerOcultar()), "timeout", Qt::DirectConnection);
  EXPECT_FALSE(aviso->isVisible());
}

namespace {
// A valid 8 kHz mono 16-bit wave file of a tenth of a second of silence.
void GravarWav(const QString& caminho) {
  // 800 samples at 8000 Hz last 0.1 s; at 2 bytes per sample they make 1600 data bytes.
  const quint32 amostras = 800, dados = amostras * 2;
  QByteArray wav;
  QDataStream s(&wav, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  s.writeRawData("RIFF", 4);
  // The RIFF size counts everything after this field: 44 header bytes − 8 + 1600 = 1636.
  s << quint32(36 + dados);
  s.writeRawData("WAVEfmt ", 8);
  // Fields: chunk size 16, PCM format 1, 1 channel, 8000 Hz, byte rate 16000 (8000 × 2), block
  // align 2, 16 bits.
  s << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
  s.writeRawData("data", 4);
  s << dados;
  wav.append(QByteArray(int(dados), '\0'));
  QFile f(caminho);
  // ASSERT_TRUE in a void helper returns from the helper only, not from the test.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(wav);
}
}  // namespace

TEST(TrayAlerts, RealSoundPlaysTheWorkingDirectorysFileAndSettlesWithoutHoldingTheWindow) {
  QTemporaryDir dir;
  const QString old = QDir::currentPath();
  // The current directory is changed so the bare name resolves here; it is set back at the end.
  QDir::setCurrent(dir.path());
  GravarWav(dir.filePath("NovoPedido.wav"));
  QWidget janela;
  TTrayAlerts a(&janela);
  a.PlaySom("NovoPedido.wav", true);
  // The real player's QSoundEffect is found as a child of TTrayAlerts.
  auto* efeito = a.findChild<QSoundEffect*>();
  ASSERT_NE(efeito, nullptr);
  EXPECT_EQ(efeito->source(), QUrl::fromLocalFile(dir.filePath("NovoPedido.wav")));
  // The file loads in the background and the sound ends up playing, or in
  // an error where the machine has no audio device; it never stays loading.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return efeito->status() == QSoundEffect::Ready || efeito->status() == QSoundEffect::Error; }, 10000))
      << int(efeito->status());
  a.PlaySom({}, false);
  EXPECT_FALSE(efeito->isPlaying());
  QDir::setCurrent(old);
}

TEST(TrayAlerts, AMissingSoundFileSoundsTheDefaultSoundInstead) {
  QTemporaryDir dir;
  QObject dono;
  TSoundEffectPlayer som(&dono);
  int padrao = 0;
  // The hook counts each time the default sound replaces a missing file.
  som.SomPadrao = [&] { ++padrao; };
  som.Tocar(dir.filePath("NovoPedido.wav"));
  EXPECT_EQ(padrao, 1);

  // An empty file still counts as present, so no default sound plays even though the file holds no
  // audio.
  QFile arquivo(dir.filePath("Existe.wav"));
  ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
  arquivo.close();
  som.Tocar(arquivo.fileName());
  EXPECT_EQ(padrao, 1);
  som.Parar();
}
