#pragma once
// A small non-modal message window: a light rounded card with a title, a
// message, an icon and either the Sim and Não buttons or one OK button.
// Created once and reused: a second ShowBox while it is open changes its
// texts and buttons and leaves one window on the screen. The buttons have no
// handlers of their own; the caller connects them (the main window's
// FecharMsgPersonalizada closes it from OK).
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <initializer_list>

class QLabel;
class QPushButton;
class QFrame;

enum class TMeusBotoes { mbSim, mbNao, mbOk };

class TfrmMsgPersonalizada : public QWidget {
  Q_OBJECT
public:
  explicit TfrmMsgPersonalizada(QWidget* parent = nullptr);

  // Tipo "?": Sim and Não with the "information" icon; "V": OK with "check";
  // "!": OK with "exclamation-mark"; any other value leaves buttons and icon
  // as they were. Botoes is accepted and not used (the Tipo decides). Shows
  // the window without waiting and returns the empty text.
  QString ShowBox(const QString& Texto, const QString& Titulo, const QString& Tipo,
                  std::initializer_list<TMeusBotoes> Botoes = {});
  // Centres the window on w (the main window) before showing.
  void CentrarEm(QWidget* w) { FCentro = w; }

  // The icon shown now, by its image name.
  QString IconeAtual() const { return FIcone; }
  // The image list: nine drawn icons by name.
  static QPixmap Imagem(const QString& nome, int lado = 70);
  static QStringList NomesImagens();

  QFrame* Card = nullptr;
  QLabel* lbTitulo = nullptr;
  QLabel* lbMensagem = nullptr;
  QLabel* ImgDialogIcon = nullptr;
  QWidget* lyDialogSim = nullptr;
  QWidget* lyDialogNao = nullptr;
  QWidget* lyDialogOK = nullptr;
  QPushButton* btDialogSim = nullptr;
  QPushButton* btDialogNao = nullptr;
  QPushButton* btDialogOK = nullptr;

protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void DefinirIcone(const QString& nome);
  QWidget* FCentro = nullptr;
  QString FIcone;
};
