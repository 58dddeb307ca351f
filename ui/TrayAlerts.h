#pragma once
// New-order and acceptance alerts that do not take the operator's focus: a
// balloon from an icon in the notification area (gone with its icon 9 s after
// the latest alert) and a wave sound played in the background.
//
// The icon sits behind ITrayIcon: the system tray where the desktop has one,
// otherwise a small notice drawn inside the main window. Sounds sit behind
// ISomPlayer (QSoundEffect): playing never blocks and never fails an order.
#include <QFrame>
#include <QMenu>
#include <QObject>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;
class QLabel;

// Icon shown in a balloon, in the order the callers know it.
enum class TBalloonIconType { None, Info, Warning, Error, User, BigWarning, BigError };

class ITrayIcon {
public:
  virtual ~ITrayIcon() = default;
  // Adds the icon (nothing changes when it is already there).
  virtual void Show() = 0;
  // A balloon with the given texts on the icon.
  virtual void ShowBallonHint(const QString& titulo, const QString& texto, TBalloonIconType tipo) = 0;
  // Removes the icon and any balloon (nothing changes when it is not there).
  virtual void Hide() = 0;
  virtual bool Visivel() const = 0;
  // The popup menu's "Sair" entry (where the icon has a menu).
  virtual void DefinirSair(std::function<void()> sair) { (void)sair; }
  virtual void DefinirHint(const QString& hint) = 0;
};

// The desktop's notification area.
class TSystemTrayIcon : public ITrayIcon {
public:
  explicit TSystemTrayIcon(QObject* parent);
  ~TSystemTrayIcon() override;
  void Show() override;
  void ShowBallonHint(const QString& titulo, const QString& texto, TBalloonIconType tipo) override;
  void Hide() override;
  bool Visivel() const override;
  void DefinirSair(std::function<void()> sair) override;
  void DefinirHint(const QString& hint) override;

private:
  std::unique_ptr<QMenu> FMenu;
  QPointer<QSystemTrayIcon> FIcon;
};

// Where the desktop has no notification area: a notice in the bottom right
// corner of the window, above its other controls, that never takes focus.
class TWindowNotice : public ITrayIcon {
public:
  explicit TWindowNotice(QWidget* janela);
  ~TWindowNotice() override;
  void Show() override;
  void ShowBallonHint(const QString& titulo, const QString& texto, TBalloonIconType tipo) override;
  void Hide() override;
  bool Visivel() const override;
  void DefinirHint(const QString& hint) override;

private:
  void Posicionar();
  QPointer<QWidget> FJanela;
  QPointer<QFrame> FQuadro;
  QLabel* FTitulo = nullptr;
  QLabel* FTexto = nullptr;
  bool FIconeVisivel = false;
};

class ISomPlayer {
public:
  virtual ~ISomPlayer() = default;
  // Starts playing the file (replacing what plays now); returns at once.
  virtual void Tocar(const QString& caminho) = 0;
  virtual void Parar() = 0;
};

class TSoundEffectPlayer : public ISomPlayer {
public:
  explicit TSoundEffectPlayer(QObject* parent);
  ~TSoundEffectPlayer() override;
  // A missing file stops what plays and sounds the system's default sound.
  void Tocar(const QString& caminho) override;
  void Parar() override;
  // The system's default sound (the desktop's bell).
  std::function<void()> SomPadrao;

private:
  QObject* FParent;
  QPointer<QSoundEffect> FEfeito;
};

class TTrayAlerts : public QObject {
  Q_OBJECT
public:
  // janela: the main window (owner of the fallback notice). Without a tray
  // given, the system tray is used when available, else the window notice.
  explicit TTrayAlerts(QWidget* janela, std::unique_ptr<ITrayIcon> tray = {},
                       std::unique_ptr<ISomPlayer> som = {});
  ~TTrayAlerts() override;

  static constexpr int TempoBalaoMs = 9000;
  static constexpr int LimiteTitulo = 63;
  static constexpr int LimiteTexto = 255;
  static constexpr int LimiteHint = 127;

  // Shows a balloon; the icon goes 9 s after the latest alert (each alert
  // restarts the one hide timer). Any thread: the call is handed to the UI thread.
  void ShowAlertaTray(const QString& titulo, const QString& mensagem, TBalloonIconType tipo = TBalloonIconType::None);
  // Active true: plays ArqSom from the working directory in the background;
  // false: stops whatever plays. Any thread.
  void PlaySom(const QString& arqSom, bool active);

  // The icon's tooltip, cut to 127 characters.
  void DefinirHint(const QString& hint) { FTray->DefinirHint(hint.left(LimiteHint)); }
  void DefinirSair(std::function<void()> sair) { FTray->DefinirSair(std::move(sair)); }

  const QTimer& TimerOcultar() const { return FTimerOcultar; }

private:
  std::unique_ptr<ITrayIcon> FTray;
  std::unique_ptr<ISomPlayer> FSom;
  QTimer FTimerOcultar;
};
