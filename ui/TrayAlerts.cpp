/*
 * Implements the alerts declared in the header: TTrayAlerts picks an ITrayIcon (the desktop tray
 * when one exists, otherwise a notice drawn inside the window) and an ISomPlayer, unless the
 * caller passes its own. Each alert and sound request is run on the alerts object's thread through
 * TBackground::NaThreadDe. A single single-shot timer hides the icon TempoBalaoMs after the latest
 * alert. TWindowNotice keeps its frame in the window's corner through an event filter that reacts
 * to resizes, and TSoundEffectPlayer plays a wave file or falls back to the default sound.
 */
#include "ui/TrayAlerts.h"

#include "core/infra/Background.h"
#include "ui/FancyDialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QSoundEffect>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// User and None have no Qt counterpart and fall to the default case, which gives no icon; the Big
// kinds share the plain Warning and Critical icons.
QSystemTrayIcon::MessageIcon IconeQt(TBalloonIconType tipo) {
  switch (tipo) {
    case TBalloonIconType::Info:
      return QSystemTrayIcon::Information;
    case TBalloonIconType::Warning:
    case TBalloonIconType::BigWarning:
      return QSystemTrayIcon::Warning;
    case TBalloonIconType::Error:
    case TBalloonIconType::BigError:
      return QSystemTrayIcon::Critical;
    default:
      return QSystemTrayIcon::NoIcon;
  }
}


// Keeps the notice in the window's bottom right corner as the window resizes.
class TSeguirJanela : public QObject {
public:
  TSeguirJanela(QObject* parent, std::function<void()> fn) : QObject(parent), FFn(std::move(fn)) {}
  // Returning false lets the resize still reach the window; the filter only watches it.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) FFn();
    return false;
  }

private:
  std::function<void()> FFn;
};

}  // namespace

// ---------------------------------------------------------------------------

TSystemTrayIcon::TSystemTrayIcon(QObject* parent) : FIcon(new QSystemTrayIcon(parent)) {
  QIcon icon = QApplication::windowIcon();
  // An application without a window icon gets the style's information icon, so the tray has an
  // image to draw.
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
  FIcon->setIcon(icon);
}

void TSystemTrayIcon::DefinirSair(std::function<void()> sair) {
  if (!FIcon) return;
  // Assigning a new menu destroys the previous one, so calling this again leaves a single "Sair"
  // entry.
  FMenu = std::make_unique<QMenu>();
  QAction* acao = FMenu->addAction("Sair");
  acao->setObjectName("pmSair");
  // The menu is the connection's context object, so the connection ends when the menu is
  // destroyed.
  QObject::connect(acao, &QAction::triggered, FMenu.get(), [sair = std::move(sair)] {
    if (sair) sair();
  });
  FIcon->setContextMenu(FMenu.get());
}

TSystemTrayIcon::~TSystemTrayIcon() {
  if (FIcon) FIcon->hide();
}

void TSystemTrayIcon::Show() {
  if (FIcon) FIcon->show();
}

void TSystemTrayIcon::ShowBallonHint(const QString& titulo, const QString& texto, TBalloonIconType tipo) {
  if (FIcon) FIcon->showMessage(titulo, texto, IconeQt(tipo), TTrayAlerts::TempoBalaoMs);
}

void TSystemTrayIcon::Hide() {
  if (FIcon) FIcon->hide();
}

bool TSystemTrayIcon::Visivel() const { return FIcon && FIcon->isVisible(); }

void TSystemTrayIcon::DefinirHint(const QString& hint) {
  if (FIcon) FIcon->setToolTip(hint);
}

// ---------------------------------------------------------------------------

TWindowNotice::TWindowNotice(QWidget* janela) : FJanela(janela) {
  FQuadro = new QFrame(janela);
  FQuadro->setObjectName("nTrayIcon");
  FQuadro->setAttribute(Qt::WA_ShowWithoutActivating);
  FQuadro->setFocusPolicy(Qt::NoFocus);
  // The notice sits over the window's controls: a click meant for the
  // control under it reaches that control.
  FQuadro->setAttribute(Qt::WA_TransparentForMouseEvents);
  FQuadro->setStyleSheet(
      "QFrame#nTrayIcon { background: #fffbe6; border: 1px solid #d9b44a; border-radius: 6px; }"
      "QLabel { background: transparent; border: none; }");
  auto* lay = new QVBoxLayout(FQuadro);
  lay->setContentsMargins(12, 8, 12, 8);
  FTitulo = new QLabel(FQuadro);
  FTitulo->setObjectName("lbTrayTitulo");
  QFont f = FTitulo->font();
  f.setBold(true);
  FTitulo->setFont(f);
  FTexto = new QLabel(FQuadro);
  FTexto->setObjectName("lbTrayTexto");
  FTexto->setWordWrap(true);
  lay->addWidget(FTitulo);
  lay->addWidget(FTexto);
  FQuadro->setFixedWidth(300);
  FQuadro->hide();
  // The filter is parented to the frame and is deleted along with it; each window resize moves the
  // frame back into the corner.
  if (janela) janela->installEventFilter(new TSeguirJanela(FQuadro, [this] { Posicionar(); }));
}

// If the window has already deleted the frame as its child, the QPointer is null and nothing is
// deleted twice.
TWindowNotice::~TWindowNotice() { delete FQuadro.data(); }

void TWindowNotice::Posicionar() {
  if (!FQuadro || !FJanela) return;
  FQuadro->adjustSize();
  // Example: with an 800x600 window and a 300x60 frame, the frame goes to (488, 528), leaving 12
  // px on the right and at the bottom.
  FQuadro->move(FJanela->width() - FQuadro->width() - 12, FJanela->height() - FQuadro->height() - 12);
}

// Only marks the icon as present; nothing is drawn until a balloon arrives.
void TWindowNotice::Show() { FIconeVisivel = true; }

void TWindowNotice::ShowBallonHint(const QString& titulo, const QString& texto, TBalloonIconType) {
  if (!FQuadro || !FIconeVisivel) return;  // a balloon needs its icon, as on the desktop
  FTitulo->setText(titulo);
  FTexto->setText(texto);
  Posicionar();
  FQuadro->show();
  TFancyDialog::ElevarAbaixoDoVeu(FQuadro);
}

void TWindowNotice::Hide() {
  FIconeVisivel = false;
  if (FQuadro) FQuadro->hide();
}

bool TWindowNotice::Visivel() const { return FIconeVisivel; }

void TWindowNotice::DefinirHint(const QString& hint) {
  if (FQuadro) FQuadro->setToolTip(hint);
}

// ---------------------------------------------------------------------------

TSoundEffectPlayer::TSoundEffectPlayer(QObject* parent)
    : SomPadrao([] { QApplication::beep(); }), FParent(parent) {}

TSoundEffectPlayer::~TSoundEffectPlayer() = default;

void TSoundEffectPlayer::Tocar(const QString& caminho) {
  // A missing file stops the current sound first, so the default sound does not play over it.
  if (!QFileInfo::exists(caminho)) {
    Parar();
    if (SomPadrao) SomPadrao();
    return;
  }
  // Made on first use: the audio backend is not touched by a program that
  // never plays a sound.
  if (!FEfeito) FEfeito = new QSoundEffect(FParent);
  // Stopping before changing the source makes the new file replace whatever is playing.
  FEfeito->stop();
  FEfeito->setSource(QUrl::fromLocalFile(caminho));
  FEfeito->play();
}

void TSoundEffectPlayer::Parar() {
  if (FEfeito) FEfeito->stop();
}

// ---------------------------------------------------------------------------

TTrayAlerts::TTrayAlerts(QWidget* janela, std::unique_ptr<ITrayIcon> tray, std::unique_ptr<ISomPlayer> som)
    : QObject(janela), FTray(std::move(tray)), FSom(std::move(som)) {
  // A tray passed in by the caller always wins, so tests can supply their own.
  if (!FTray) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
      FTray = std::make_unique<TSystemTrayIcon>(this);
    else
      FTray = std::make_unique<TWindowNotice>(janela);
  }
  if (!FSom) FSom = std::make_unique<TSoundEffectPlayer>(this);
  FTimerOcultar.setSingleShot(true);
  FTimerOcultar.setTimerType(Qt::PreciseTimer);  // a coarse timer could keep the earlier deadline
  FTimerOcultar.setInterval(TempoBalaoMs);
  // FTray is already set at this point, so the timeout always has an icon to hide.
  connect(&FTimerOcultar, &QTimer::timeout, this, [this] { FTray->Hide(); });
}

TTrayAlerts::~TTrayAlerts() {
  FTimerOcultar.stop();
  // Hiding here means no icon or notice outlives the alerts object.
  if (FTray) FTray->Hide();
}

void TTrayAlerts::ShowAlertaTray(const QString& titulo, const QString& mensagem, TBalloonIconType tipo) {
  TBackground::NaThreadDe(this, [this, titulo, mensagem, tipo] {
    FTray->Show();
    // Long texts are cut: a 100-character title shows only its first 63 characters.
    FTray->ShowBallonHint(titulo.left(LimiteTitulo), mensagem.left(LimiteTexto), tipo);
    // One timer for every alert: a later alert is never cut short by an earlier one.
    FTimerOcultar.start();
  });
}

void TTrayAlerts::PlaySom(const QString& arqSom, bool active) {
  TBackground::NaThreadDe(this, [this, arqSom, active] {
    // A relative name is resolved against the working directory, so "novo.wav" plays from there;
    // an absolute path is used unchanged.
    if (active)
      FSom->Tocar(QDir::current().filePath(arqSom));
    else
      FSom->Parar();
  });
}
