#include "ui/FancyDialog.h"

#include "core/infra/Log.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <algorithm>
#include <vector>

namespace {

// The card's usual shape: 280 x 400 with a ring of 110 at its top.
constexpr int kLarguraCartao = 280, kLadoArco = 110, kLarguraBotoes = 260, kAlturaBotoes = 50;
// Over a window without room for that shape, the card is at most this wide
// and keeps this much of the window around it.
constexpr int kLarguraCompacta = 420, kMargemJanela = 8, kLadoArcoMinimo = 48;

const QColor kVerde("#35BD27"), kVermelho("#E64D4D"), kCinza("#AAAAAA"), kAzul("#3085D6"), kLaranja("#F3A867");

QColor CorDoIcone(TIconDialog icon) {
  switch (icon) {
    case TIconDialog::Question:
      return kCinza;
    case TIconDialog::Warning:
      return kLaranja;
    case TIconDialog::Error:
      return kVermelho;
    case TIconDialog::Info:
      return kAzul;
    case TIconDialog::Success:
    default:
      return kVerde;
  }
}

QLabel* Rotulo(QWidget* parent, const char* name, int px, const QString& cor) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  QFont f = l->font();
  f.setPixelSize(px);
  l->setFont(f);
  l->setStyleSheet("color: " + cor + "; background: transparent;");
  return l;
}

QPushButton* Botao(QWidget* parent, const char* name, const char* labelName, const QString& texto, QLabel*& label) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setFixedSize(190, 50);
  b->setCursor(Qt::PointingHandCursor);
  // The keyboard reaches the card's buttons alone, and the one it is on shows it.
  b->setFocusPolicy(Qt::StrongFocus);
  b->setAutoDefault(false);
  b->setStyleSheet(QString("QPushButton#%1 { background: #3085D6; border: 3px solid #3085D6; border-radius: 4px; }"
                           "QPushButton#%1:focus { border-color: #0b3d73; }"
                           "QPushButton#%1:pressed { background: rgba(48,133,214,204); }")
                       .arg(name));
  label = Rotulo(b, labelName, 17, "white");
  label->setText(texto);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  b->hide();
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------

TArcoIcone::TArcoIcone(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void TArcoIcone::SetEndAngle(double a) {
  FEndAngle = a;
  update();
}
void TArcoIcone::SetBarra1(double w) {
  FBarra1 = w;
  update();
}
void TArcoIcone::SetBarra2(double w) {
  FBarra2 = w;
  update();
}

void TArcoIcone::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn in the ring's usual 110 x 110 box, scaled to the ring's size.
  const double escala = qMin(width(), height()) / double(kLadoArco);
  p.scale(escala, escala);
  QPen pen(Cor, 3);
  p.setPen(pen);
  const QRectF r = QRectF(0, 0, kLadoArco, kLadoArco).adjusted(2, 2, -2, -2);
  // Clockwise from the top, as far as the animated end angle.
  p.drawArc(r, 90 * 16, int(-FEndAngle * 16));
  if (FBarra1 <= 0 && FBarra2 <= 0) return;
  pen.setWidth(5);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const QPointF c = r.center();
  auto parte = [](QPointF a, QPointF b, double t) { return a + (b - a) * std::clamp(t, 0.0, 1.0); };
  if (Icone == TIconDialog::Success) {
    const QPointF p0 = c + QPointF(-22, 0), p1 = c + QPointF(-6, 16), p2 = c + QPointF(24, -16);
    if (FBarra1 > 0) p.drawLine(p0, parte(p0, p1, FBarra1 / 30.0));
    if (FBarra2 > 0) p.drawLine(p1, parte(p1, p2, FBarra2 / 60.0));
  } else if (Icone == TIconDialog::Error) {
    const double d = 21;
    if (FBarra1 > 0) p.drawLine(c + QPointF(-d, -d), parte(c + QPointF(-d, -d), c + QPointF(d, d), FBarra1 / 60.0));
    if (FBarra2 > 0) p.drawLine(c + QPointF(d, -d), parte(c + QPointF(d, -d), c + QPointF(-d, d), FBarra2 / 60.0));
  }
}

TVeu::TVeu(QWidget* parent) : QWidget(parent) {}

void TVeu::SetOpacidade(double o) {
  FOpacidade = o;
  update();
}

void TVeu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, int(std::clamp(FOpacidade, 0.0, 1.0) * 255)));
}

// ---------------------------------------------------------------------------

void TFancyDialog::ElevarAbaixoDoVeu(QWidget* aviso) {
  if (!aviso) return;
  aviso->raise();
  QWidget* pai = aviso->parentWidget();
  if (!pai) return;
  // The veils on screen go back above it, in the order they were stacked.
  QList<QWidget*> veus;
  for (QObject* o : pai->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && w->property("veuModal").toBool() && w->isVisible()) veus << w;
  for (QWidget* w : veus) w->raise();
}

TFancyDialog::TFancyDialog(QWidget* frm) : QObject(frm), FForm(frm) {
  Fundo = new TVeu(frm);
  Fundo->setObjectName("Fundo");
  Fundo->setProperty("veuModal", true);
  Fundo->hide();

  Layout = new QWidget(frm);
  Layout->setObjectName("Layout");
  Layout->setProperty("veuModal", true);
  FOpacidadeLayout = new QGraphicsOpacityEffect(Layout);
  FOpacidadeLayout->setOpacity(0);
  Layout->setGraphicsEffect(FOpacidadeLayout);
  Layout->hide();

  RectMsg = new QWidget(Layout);
  RectMsg->setObjectName("RectMsg");
  RectMsg->setAttribute(Qt::WA_StyledBackground);
  RectMsg->setStyleSheet("QWidget#RectMsg { background: white; border-radius: 6px; }");
  RectMsg->setFixedSize(kLarguraCartao, 400);

  Arco = new TArcoIcone(RectMsg);
  Arco->setObjectName("Arco");

  LabelIcon = Rotulo(Arco, "LabelIcon", 30, kCinza.name());
  LabelIcon->setAlignment(Qt::AlignCenter);

  LabelTitulo = Rotulo(RectMsg, "LabelTitulo", 19, "#2C2C2C");
  LabelTitulo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  LabelTitulo->setWordWrap(true);

  LabelMensagem = Rotulo(RectMsg, "LabelMensagem", 15, "#848484");
  LabelMensagem->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  LabelMensagem->setWordWrap(true);
  LabelMensagem->setText("Sua mensagem foi enviada com sucesso");

  LayoutBtn = new QWidget(RectMsg);
  LayoutBtn->setObjectName("LayoutBtn");
  RectBtn1 = Botao(LayoutBtn, "RectBtn1", "LabelBtn1", "Enviar", LabelBtn1);
  RectBtn2 = Botao(LayoutBtn, "RectBtn2", "LabelBtn2", "Cancelar", LabelBtn2);
  connect(RectBtn1, &QPushButton::clicked, this, [this] { Fechar(1); });
  connect(RectBtn2, &QPushButton::clicked, this, [this] { Fechar(2); });

  AnimacaoArco = new QSequentialAnimationGroup(this);
  AnimacaoFundo = new QPropertyAnimation(FOpacidadeLayout, "opacity", this);
  AnimacaoFundo->setEasingCurve(QEasingCurve::InCirc);
  connect(AnimacaoFundo, &QPropertyAnimation::finished, this, [this] { FimFechar(); });
  FAbrir = new QParallelAnimationGroup(this);
  FBarras = new QParallelAnimationGroup(this);
  connect(AnimacaoArco, &QAbstractAnimation::finished, this, [this] { DesenharIcone(); });

  if (frm) frm->installEventFilter(this);
  for (QWidget* w : {static_cast<QWidget*>(RectBtn1), static_cast<QWidget*>(RectBtn2), Layout,
                     static_cast<QWidget*>(Fundo)})
    w->installEventFilter(this);
  Posicionar();
}

TFancyDialog::~TFancyDialog() {
  if (FForm) FForm->removeEventFilter(this);
}

int TFancyDialog::Ms(int ms) const { return std::max(1, int(ms * Velocidade)); }

bool TFancyDialog::Aberto() const { return Layout && Layout->isVisible(); }

bool TFancyDialog::eventFilter(QObject* obj, QEvent* event) {
  if (obj == FForm && event->type() == QEvent::Resize) Posicionar();
  if (obj != FForm && event->type() == QEvent::KeyPress && Aberto()) {
    auto* tecla = static_cast<QKeyEvent*>(event);
    if (tecla->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return QObject::eventFilter(obj, event);
    const bool b1 = !RectBtn1->isHidden(), b2 = !RectBtn2->isHidden();
    switch (tecla->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // The button with the focus; the card's default one otherwise.
        if (RectBtn2->hasFocus() && b2) Fechar(2);
        else if (RectBtn1->hasFocus() && b1) Fechar(1);
        else Fechar((FPadrao == 2 && b2) || !b1 ? 2 : 1);
        return true;
      case Qt::Key_Escape:
        // "Não" where there is one; a single button is the way out.
        Fechar(b2 ? 2 : 1);
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Left:
      case Qt::Key_Right:
        // The focus stays on the card: it moves between its buttons only.
        if (b1 && b2) (RectBtn1->hasFocus() ? RectBtn2 : RectBtn1)->setFocus(Qt::TabFocusReason);
        return true;
      default:
        break;
    }
  }
  return QObject::eventFilter(obj, event);
}

void TFancyDialog::FocarBotaoPadrao() {
  QPushButton* padrao = FPadrao == 2 && !RectBtn2->isHidden() ? RectBtn2
                        : !RectBtn1->isHidden()                ? RectBtn1
                        : !RectBtn2->isHidden()                ? RectBtn2
                                                               : nullptr;
  if (padrao) padrao->setFocus(Qt::OtherFocusReason);
  else Layout->setFocus(Qt::OtherFocusReason);
}

void TFancyDialog::DevolverFoco() {
  QPointer<QWidget> anterior = FFocoAnterior;
  FFocoAnterior = nullptr;
  if (anterior && anterior->isVisible() && anterior->isEnabled()) anterior->setFocus(Qt::OtherFocusReason);
}

void TFancyDialog::Posicionar() {
  if (!FForm) return;
  const QRect r = FForm->rect();
  Fundo->setGeometry(r);
  Layout->setGeometry(r);

  // The room the window leaves the card.
  const int cabeLargura = qMax(1, r.width() - 2 * kMargemJanela);
  const int cabeAltura = qMax(1, r.height() - 2 * kMargemJanela);
  auto alturaTexto = [](QLabel* l, int largura) { return l->text().isEmpty() ? 0 : l->heightForWidth(largura); };

  // The card's parts from the top: space, ring, space, title, space, text,
  // space, buttons, space.
  struct TDisposicao {
    int Largura, Topo, Arco, AntesTitulo, Titulo, AntesTexto, Texto, AntesBotoes, Base;
    int Altura() const { return Topo + Arco + AntesTitulo + Titulo + AntesTexto + Texto + AntesBotoes + kAlturaBotoes + Base; }
  };
  // The usual card: a title of one line, a text box of 95 (either grows
  // when its text needs more).
  TDisposicao d{kLarguraCartao, 40, kLadoArco, 30, 25, 20, 95, 5, 25};
  d.Titulo = qMax(d.Titulo, alturaTexto(LabelTitulo, d.Largura - 40));
  d.Texto = qMax(d.Texto, alturaTexto(LabelMensagem, d.Largura - 40));
  if (d.Largura > cabeLargura || d.Altura() > cabeAltura) {
    // A window without room for it (such as a small dialog): a wider,
    // closer card whose ring takes what the title, the text and the buttons
    // leave, so that they show whole.
    d.Largura = qMin(cabeLargura, kLarguraCompacta);
    d.Topo = 14;
    d.AntesTitulo = 10;
    d.AntesTexto = 6;
    d.AntesBotoes = 12;
    d.Base = 14;
    d.Titulo = qMax(alturaTexto(LabelTitulo, d.Largura - 40), 25);
    d.Texto = alturaTexto(LabelMensagem, d.Largura - 40);
    d.Arco = 0;
    d.Arco = qBound(kLadoArcoMinimo, cabeAltura - d.Altura(), kLadoArco);
    if (d.Altura() > cabeAltura) {
      // No room for a ring beside a long text: the text goes first.
      d.Arco = 0;
      d.AntesTitulo = 0;
    }
    if (d.Altura() > cabeAltura) {
      // Still too tall: the text gives way, its first lines shown whole.
      const int linha = qMax(1, LabelMensagem->fontMetrics().lineSpacing());
      const int cabe = qMax(0, d.Texto - (d.Altura() - cabeAltura));
      d.Texto = cabe / linha * linha;
    }
    // The card takes the window's height, its parts in the middle: over a
    // small window it hides what lies under it.
    const int sobra = qMax(0, cabeAltura - d.Altura());
    d.Topo += sobra / 2;
    d.Base += sobra - sobra / 2;
  }

  RectMsg->setFixedSize(d.Largura, d.Altura());
  RectMsg->move((r.width() - d.Largura) / 2, (r.height() - d.Altura()) / 2);
  int y = d.Topo;
  Arco->setGeometry((d.Largura - d.Arco) / 2, y, d.Arco, d.Arco);
  Arco->setVisible(d.Arco > 0);
  LabelIcon->setGeometry(0, 0, d.Arco, d.Arco);
  AjustarFonteIcone();
  y += d.Arco + d.AntesTitulo;
  LabelTitulo->setGeometry(20, y, d.Largura - 40, d.Titulo);
  y += d.Titulo + d.AntesTexto;
  LabelMensagem->setGeometry(20, y, d.Largura - 40, d.Texto);
  y += d.Texto + d.AntesBotoes;
  LayoutBtn->setGeometry((d.Largura - kLarguraBotoes) / 2, y, kLarguraBotoes, kAlturaBotoes);
  PosicionarBotoes();
}

void TFancyDialog::AjustarFonteIcone() {
  // The icon's sign keeps its size to the ring's.
  const double escala = Arco->width() / double(kLadoArco);
  QFont f = LabelIcon->font();
  f.setPixelSize(qMax(8, qRound(FFonteIcone * escala)));
  LabelIcon->setFont(f);
  LabelIcon->setContentsMargins(0, 0, 0, FFonteIcone > 30 ? qRound(5 * escala) : 0);
}

void TFancyDialog::PosicionarBotoes() {
  const int largura = LayoutBtn->width();
  const bool b1 = !RectBtn1->isHidden(), b2 = !RectBtn2->isHidden();
  if (b1 && b2) {
    const int w = largura / 2 - 6;
    RectBtn1->setFixedWidth(w);
    RectBtn2->setFixedWidth(w);
    RectBtn1->move(0, 0);
    RectBtn2->move(largura - w, 0);
  } else if (b1) {
    const int w = largura - 30;
    RectBtn1->setFixedWidth(w);
    RectBtn1->move((largura - w) / 2, 0);
  } else if (b2) {
    RectBtn2->setFixedWidth(190);
    RectBtn2->move(0, 0);
  }
  for (QPushButton* b : {RectBtn1, RectBtn2}) {
    QLabel* l = b == RectBtn1 ? LabelBtn1 : LabelBtn2;
    l->setGeometry(0, 0, b->width(), b->height());
  }
}

void TFancyDialog::Show(TIconDialog icon, const QString& titulo, const QString& mensagem, const QString& TextoBtn1,
                        TCallbackProc CallBackBtn1, const QString& TextoBtn2, TCallbackProc CallBackBtn2,
                        int botaoPadrao) {
  // A message already up (or closing) is replaced, with its callbacks; a
  // queued card that was not answered yet goes back to the head of the queue.
  if (FCartaoFila) {
    if (TCallbackProc resposta = RespostaDada()) {
      // Answered and fading out: the answer still runs, after this call.
      QMetaObject::invokeMethod(
          this, [this, resposta] { Responder(resposta); }, Qt::QueuedConnection);
    } else {
      FFila.push_front(std::move(*FCartaoFila));
    }
    FCartaoFila.reset();
  }
  PararAnimacoes();

  Arco->SetBarra1(0);
  Arco->SetBarra2(0);
  LabelIcon->setText({});
  FFonteIcone = 30;

  const QColor cor = CorDoIcone(icon);
  Arco->Cor = cor;
  Arco->Icone = icon;
  if (icon == TIconDialog::Question || icon == TIconDialog::Warning || icon == TIconDialog::Info)
    LabelIcon->setStyleSheet("color: " + cor.name() + "; background: transparent;");

  FIcon = icon;
  // Where the keyboard was before the card: it goes back there afterwards.
  if (!Aberto()) {
    QWidget* foco = FForm ? FForm->window()->focusWidget() : nullptr;
    FFocoAnterior = foco && FForm && FForm->isAncestorOf(foco) ? foco : nullptr;
  }
  Fundo->SetOpacidade(0);
  FOpacidadeLayout->setOpacity(0);

  FPadrao = botaoPadrao;
  LabelTitulo->setText(titulo);
  LabelMensagem->setText(mensagem);
  LabelBtn1->setText(TextoBtn1);
  LabelBtn2->setText(TextoBtn2);
  RectBtn1->setVisible(!TextoBtn1.isEmpty());
  RectBtn2->setVisible(!TextoBtn2.isEmpty());
  // The caption is drawn by a label: the button itself carries the name.
  RectBtn1->setAccessibleName(TextoBtn1);
  RectBtn2->setAccessibleName(TextoBtn2);
  // The card's shape follows its texts and the window under it.
  Posicionar();
  Fundo->show();
  Layout->show();

  CallBack1 = std::move(CallBackBtn1);
  CallBack2 = std::move(CallBackBtn2);

  Arco->SetEndAngle(0);
  AnimacaoArco->clear();
  AnimacaoArco->addPause(Ms(100));
  auto* arco = new QPropertyAnimation(Arco, "EndAngle");
  arco->setStartValue(0.0);
  arco->setEndValue(360.0);
  arco->setDuration(Ms(300));
  arco->setEasingCurve(QEasingCurve::InCirc);
  AnimacaoArco->addAnimation(arco);
  AnimacaoArco->start();

  FAbrir->clear();
  auto* veu = new QPropertyAnimation(Fundo, "Opacidade");
  veu->setStartValue(0.0);
  veu->setEndValue(BackgroundOpacity);
  veu->setDuration(Ms(150));
  veu->setEasingCurve(QEasingCurve::InQuad);
  FAbrir->addAnimation(veu);
  auto* cartao = new QSequentialAnimationGroup;
  cartao->addPause(Ms(200));
  auto* opac = new QPropertyAnimation(FOpacidadeLayout, "opacity");
  opac->setStartValue(0.0);
  opac->setEndValue(1.0);
  opac->setDuration(Ms(300));
  cartao->addAnimation(opac);
  FAbrir->addAnimation(cartao);
  FAbrir->start();

  Fundo->raise();
  Layout->raise();
  RectMsg->raise();
  Layout->setFocusPolicy(Qt::StrongFocus);
  FocarBotaoPadrao();
  // An on-screen keyboard, where the platform has one, would cover the card.
  if (QInputMethod* teclado = QGuiApplication::inputMethod()) teclado->hide();
}

void TFancyDialog::DesenharIcone() {
  FBarras->clear();
  auto barra = [this](const char* prop, double ate, int atraso) {
    auto* seq = new QSequentialAnimationGroup;
    if (atraso > 0) seq->addPause(Ms(atraso));
    auto* a = new QPropertyAnimation(Arco, prop);
    a->setStartValue(0.0);
    a->setEndValue(ate);
    a->setDuration(Ms(100));
    seq->addAnimation(a);
    FBarras->addAnimation(seq);
  };
  switch (FIcon) {
    case TIconDialog::Success:
      barra("Barra1", 30, 0);
      barra("Barra2", 60, 100);
      FBarras->start();
      break;
    case TIconDialog::Error:
      barra("Barra1", 60, 0);
      barra("Barra2", 60, 100);
      FBarras->start();
      break;
    case TIconDialog::Warning:
    case TIconDialog::Info:
    case TIconDialog::Question:
      FFonteIcone = 70;
      AjustarFonteIcone();
      LabelIcon->setText(FIcon == TIconDialog::Warning ? "!" : FIcon == TIconDialog::Info ? "i" : "?");
      break;
  }
}

void TFancyDialog::PararAnimacoes() {
  AnimacaoFundo->stop();
  FAbrir->stop();
  FBarras->stop();
  AnimacaoArco->stop();
  FFechando = false;
  FBotao = 0;
}

void TFancyDialog::Fechar(int botao) {
  if (FFechando || !Aberto()) return;  // one close per message: the callback fires once
  FFechando = true;
  FBotao = botao;
  FAbrir->stop();
  AnimacaoFundo->stop();
  AnimacaoFundo->setStartValue(FOpacidadeLayout->opacity());
  AnimacaoFundo->setEndValue(0.0);
  AnimacaoFundo->setDuration(Ms(150));
  AnimacaoFundo->start();
}

void TFancyDialog::FimFechar() {
  if (!FFechando) return;
  Fundo->hide();
  Layout->hide();
  AnimacaoArco->stop();
  FBarras->stop();
  const int botao = FBotao;
  FBotao = 0;
  FFechando = false;
  TCallbackProc cb = botao == 1 ? std::move(CallBack1) : botao == 2 ? std::move(CallBack2) : TCallbackProc{};
  CallBack1 = {};
  CallBack2 = {};
  FCartaoFila.reset();  // answered
  DevolverFoco();
  Responder(cb);
}

TCallbackProc TFancyDialog::RespostaDada() const {
  if (!FFechando) return {};
  return FBotao == 1 ? CallBack1 : FBotao == 2 ? CallBack2 : TCallbackProc{};
}

void TFancyDialog::Responder(const TCallbackProc& cb) {
  if (cb) {
    FNaResposta = true;
    try {
      cb(this);
    } catch (const std::exception& e) {
      GravarLogSeguro("", "Mensagem | erro: " + QString::fromUtf8(e.what()), "", "QT");
    } catch (...) {
      GravarLogSeguro("", "Mensagem | erro desconhecido", "", "QT");
    }
    FNaResposta = false;
  }
  MostrarProximo();
}

void TFancyDialog::Enfileirar(TIconDialog icon, const QString& titulo, const QString& mensagem,
                              const QString& TextoBtn1, TCallbackProc CallBackBtn1, const QString& TextoBtn2,
                              TCallbackProc CallBackBtn2, std::function<void()> aoDescartar, int botaoPadrao) {
  FFila.push_back({icon, titulo, mensagem, TextoBtn1, TextoBtn2, std::move(CallBackBtn1), std::move(CallBackBtn2),
                   std::move(aoDescartar), botaoPadrao});
  MostrarProximo();
}

void TFancyDialog::MostrarProximo() {
  // Inside an answer's callback the next card waits until the callback ends.
  if (FNaResposta || Aberto() || FFila.empty()) return;
  TCartao c = std::move(FFila.front());
  FFila.pop_front();
  // Each button answers through a copy: the card kept in FCartaoFila must
  // stay whole in case a Show puts it back in the queue.
  Show(c.Icon, c.Titulo, c.Mensagem, c.TextoBtn1, c.CallBack1, c.TextoBtn2, c.CallBack2, c.BotaoPadrao);
  FCartaoFila = std::move(c);
}

void TFancyDialog::Descartar() {
  std::vector<std::function<void()>> descartes;
  if (FCartaoFila) {
    // Answered but still fading out: its answer runs; otherwise it is dropped.
    if (TCallbackProc resposta = RespostaDada())
      descartes.push_back([this, resposta] { resposta(this); });
    else
      descartes.push_back(std::move(FCartaoFila->AoDescartar));
    FCartaoFila.reset();
    PararAnimacoes();
    CallBack1 = {};
    CallBack2 = {};
    Fundo->hide();
    Layout->hide();
    DevolverFoco();
  }
  for (TCartao& c : FFila) descartes.push_back(std::move(c.AoDescartar));
  FFila.clear();
  for (auto& d : descartes) {
    if (!d) continue;
    try {
      d();
    } catch (const std::exception& e) {
      GravarLogSeguro("", "Mensagem | erro: " + QString::fromUtf8(e.what()), "", "QT");
    } catch (...) {
      GravarLogSeguro("", "Mensagem | erro desconhecido", "", "QT");
    }
  }
}
