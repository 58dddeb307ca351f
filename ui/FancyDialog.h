#pragma once
// An animated message drawn over a window instead of a separate dialog: a dark
// veil, a white card with an animated ring and icon, a title, a message and
// one or two buttons. Show() returns at once; the pressed button's callback
// runs (once) after the card has faded out.
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <optional>
#include <functional>

class QLabel;
class QPushButton;
class QPropertyAnimation;
class QParallelAnimationGroup;
class QSequentialAnimationGroup;
class QGraphicsOpacityEffect;

enum class TIconDialog { Success, Warning, Error, Info, Question };

class TFancyDialog;
using TCallbackProc = std::function<void(TFancyDialog* sender)>;

// The ring around the icon, with the check mark or cross drawn by its two bars.
class TArcoIcone : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double EndAngle READ EndAngle WRITE SetEndAngle)
  Q_PROPERTY(double Barra1 READ Barra1 WRITE SetBarra1)
  Q_PROPERTY(double Barra2 READ Barra2 WRITE SetBarra2)
public:
  explicit TArcoIcone(QWidget* parent);
  double EndAngle() const { return FEndAngle; }
  void SetEndAngle(double a);
  double Barra1() const { return FBarra1; }   // width of bar 1 (RectIcon1)
  void SetBarra1(double w);
  double Barra2() const { return FBarra2; }   // width of bar 2 (RectIcon2)
  void SetBarra2(double w);
  QColor Cor = QColor("#35BD27");
  TIconDialog Icone = TIconDialog::Success;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  double FEndAngle = 0, FBarra1 = 0, FBarra2 = 0;
};

// The veil: black at the animated opacity.
class TVeu : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double Opacidade READ Opacidade WRITE SetOpacidade)
public:
  explicit TVeu(QWidget* parent);
  double Opacidade() const { return FOpacidade; }
  void SetOpacidade(double o);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  double FOpacidade = 0;
};

class TFancyDialog : public QObject {
  Q_OBJECT
public:
  // Builds the elements as children of frm, hidden.
  explicit TFancyDialog(QWidget* frm);
  ~TFancyDialog() override;

  // Enter answers with the default button (botaoPadrao 1 or 2, the one
  // that has the keyboard when the card opens) or the one focused since.
  void Show(TIconDialog icon, const QString& titulo, const QString& mensagem, const QString& TextoBtn1,
            TCallbackProc CallBackBtn1 = {}, const QString& TextoBtn2 = {}, TCallbackProc CallBackBtn2 = {},
            int botaoPadrao = 1);
  // Visible from Show until the close animation has ended.
  bool Aberto() const;

  // Queues a message: shown at once when no card is up, otherwise after the
  // cards before it have been answered. A queued card is never replaced: a
  // Show over it puts it back at the head of the queue. aoDescartar runs when
  // the card is dropped unanswered (Descartar); for a question it is its
  // "no" answer.
  void Enfileirar(TIconDialog icon, const QString& titulo, const QString& mensagem, const QString& TextoBtn1,
                  TCallbackProc CallBackBtn1 = {}, const QString& TextoBtn2 = {}, TCallbackProc CallBackBtn2 = {},
                  std::function<void()> aoDescartar = {}, int botaoPadrao = 1);
  // Drops the queued cards and the queued card on screen, running each one's
  // aoDescartar once (the window is closing).
  void Descartar();
  // Queued cards not shown yet.
  int Pendentes() const { return int(FFila.size()); }

  // Raises a notice drawn over a window, but never above a veil on screen
  // there: a card that waits for an answer stays on top.
  static void ElevarAbaixoDoVeu(QWidget* aviso);

  double BackgroundOpacity = 0.7;
  // Free slots for the caller; the dialog never reads them.
  QString TagString, TagString2;
  int Tag = 0, Tag2 = 0;
  double TagFloat = 0, TagFloat2 = 0;
  QDateTime TagDate;

  // Elements, named as the window tests find them.
  TVeu* Fundo = nullptr;
  QWidget* Layout = nullptr;
  QWidget* RectMsg = nullptr;
  TArcoIcone* Arco = nullptr;
  QLabel* LabelTitulo = nullptr;
  QLabel* LabelMensagem = nullptr;
  QLabel* LabelIcon = nullptr;
  QWidget* LayoutBtn = nullptr;
  QPushButton* RectBtn1 = nullptr;
  QPushButton* RectBtn2 = nullptr;
  QLabel* LabelBtn1 = nullptr;
  QLabel* LabelBtn2 = nullptr;

  // Durations, shortened by tests that do not want to wait.
  double Velocidade = 1.0;

protected:
  bool eventFilter(QObject* obj, QEvent* event) override;

private:
  // The veil over the whole window and the card in its middle, shaped to
  // its texts and to the room the window leaves; then its buttons.
  void Posicionar();
  void PosicionarBotoes();
  void AjustarFonteIcone();
  int FFonteIcone = 30;  // the icon sign's pixel size on a ring of usual size
  // The keyboard goes to the card's default button, and back where it was
  // once the card is gone.
  void FocarBotaoPadrao();
  void DevolverFoco();
  QPointer<QWidget> FFocoAnterior;
  void DesenharIcone();
  void Fechar(int botao);
  void FimFechar();
  int Ms(int ms) const;

  struct TCartao {
    TIconDialog Icon;
    QString Titulo, Mensagem, TextoBtn1, TextoBtn2;
    TCallbackProc CallBack1, CallBack2;
    std::function<void()> AoDescartar;
    int BotaoPadrao = 1;
  };
  void MostrarProximo();
  TCallbackProc RespostaDada() const;
  void Responder(const TCallbackProc& cb);
  // Every animation stopped; no close under way.
  void PararAnimacoes();

  QPointer<QWidget> FForm;
  std::deque<TCartao> FFila;
  // The card on screen came from the queue (and is kept until answered).
  std::optional<TCartao> FCartaoFila;
  bool FNaResposta = false;
  TIconDialog FIcon = TIconDialog::Success;
  TCallbackProc CallBack1, CallBack2;
  int FBotao = 0;  // RectMsg's tag: which button closed the card
  int FPadrao = 1;  // the card's default button
  bool FFechando = false;
  QGraphicsOpacityEffect* FOpacidadeLayout = nullptr;
  QSequentialAnimationGroup* AnimacaoArco = nullptr;
  QPropertyAnimation* AnimacaoFundo = nullptr;
  QParallelAnimationGroup* FAbrir = nullptr;
  QParallelAnimationGroup* FBarras = nullptr;
};
