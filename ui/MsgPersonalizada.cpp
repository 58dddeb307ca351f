/*
 * Draws a small set of named round icons on demand and builds a frameless card window with a
 * title, a message, an icon and a row of three button areas. ShowBox picks which button areas show
 * from Tipo, sets the matching icon, then centres, shows and focuses the window without blocking,
 * returning at once. resizeEvent cuts the window to the card's rounded rectangle so only the card
 * is visible, and keyPressEvent turns Esc into a click on whichever closing button is showing. The
 * buttons are created here, but what a click does is left to whoever connects them.
 */
#include "ui/MsgPersonalizada.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include "ui/PosicaoJanela.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One icon of the table: the name Imagem looks up, the colour of its ring and sign, and the text
// drawn in the middle; an empty Sinal selects the drawn check path instead of text.
struct TImagemDef {
  const char* Nome;
  const char* Cor;
  const char* Sinal;  // drawn in the circle; "" for the check mark
};

// The image list of the window; the box uses information, check and
// exclamation-mark.
const TImagemDef kImagens[] = {
    {"information", "#1E88E5", "i"}, {"check", "#06AA17", ""},       {"exclamation-mark", "#FA5D0B", "!"},
    {"question", "#8D8D8D", "?"},    {"close", "#D32F2F", "\u00D7"}, {"warning", "#F9A825", "!"},
    {"plus", "#06AA17", "+"},        {"minus", "#8D8D8D", "\u2212"}, {"star", "#F9A825", "\u2605"},
};

// Returns a zero-margin area holding one push button, so ShowBox can hide the area and the row's
// layout gives its space to the others; the button itself comes back through the botao reference.
// The style sheet is scoped by the button's object name (%1), so it reaches only this button, and
// %2 is its fill both normally and on hover.
QWidget* AreaBotao(QWidget* parent, const char* nomeArea, const char* nomeBotao, const QString& texto,
                   const QString& cor, QPushButton*& botao) {
  auto* area = new QWidget(parent);
  area->setObjectName(nomeArea);
  auto* l = new QHBoxLayout(area);
  l->setContentsMargins(0, 0, 0, 0);
  botao = new QPushButton(texto, area);
  botao->setObjectName(nomeBotao);
  botao->setCursor(Qt::PointingHandCursor);
  // The constructor fixes the button row at 53 + 12, the 12 being the 6px top and bottom margins
  // set in this style sheet.
  botao->setMinimumHeight(53);
  botao->setStyleSheet(QString("QPushButton#%1 { background: %2; color: white; border: none; font-size: 16px; "
                               "font-weight: bold; border-radius: 12px; margin: 6px 10px; }"
                               "QPushButton#%1:hover { background: %2; border: 2px solid rgba(255,255,255,120); }"
                               "QPushButton#%1:focus { border: 3px solid #2b3a55; }")
                           .arg(nomeBotao, cor));
  // Enter presses the button that has the focus (outside a dialog a push
  // button takes only Space otherwise).
  botao->setAutoDefault(true);
  l->addWidget(botao);
  return area;
}

}  // namespace

QStringList TfrmMsgPersonalizada::NomesImagens() {
  QStringList nomes;
  for (const TImagemDef& d : kImagens) nomes << d.Nome;
  return nomes;
}

// Paints on a transparent lado by lado square; an unknown name returns that empty square. For lado
// 70 the ring sits in a 66x66 rectangle inset by 2, the pen is 5 wide (70/14), and the fill is the
// same colour at alpha 30.
QPixmap TfrmMsgPersonalizada::Imagem(const QString& nome, int lado) {
  const TImagemDef* def = nullptr;
  // The scan does not stop at a match, so if two entries shared a name the later one would be
  // drawn.
  for (const TImagemDef& d : kImagens)
    if (nome == d.Nome) def = &d;
  QPixmap pix(lado, lado);
  pix.fill(Qt::transparent);
  if (!def) return pix;
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor cor(def->Cor);
  const QRectF r(2, 2, lado - 4, lado - 4);
  p.setPen(QPen(cor, lado / 14.0));
  p.setBrush(QColor(cor.red(), cor.green(), cor.blue(), 30));
  p.drawEllipse(r);
  if (!*def->Sinal) {
    // For lado 70 the check is a line through (19.6, 36.4), (30.8, 47.6) and (51.1, 24.5) with a
    // 7px round pen (70/10).
    QPainterPath path;
    path.moveTo(lado * 0.28, lado * 0.52);
    path.lineTo(lado * 0.44, lado * 0.68);
    path.lineTo(lado * 0.73, lado * 0.35);
    p.setPen(QPen(cor, lado / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  } else {
    QFont f = p.font();
    f.setBold(true);
    // For lado 70 the sign's font is 38 px (int of 38.5), centred in the same rectangle as the
    // ring.
    f.setPixelSize(int(lado * 0.55));
    p.setFont(f);
    p.setPen(cor);
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8(def->Sinal));
  }
  return pix;
}

TfrmMsgPersonalizada::TfrmMsgPersonalizada(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("frmMsgPersonalizada");
  setWindowTitle("MsgPersonalizada");
  // No translucent window: without a compositing manager its clear corners
  // are drawn black. The window is cut to the card's rounded shape instead.
  setFixedSize(675, 368);

  // 23 + 629 + 23 = 675 and 8 + 351 + 9 = 368, so the card fills the fixed window exactly; the
  // mask in resizeEvent depends on this.
  auto* fora = new QVBoxLayout(this);
  fora->setContentsMargins(23, 8, 23, 9);
  Card = new QFrame(this);
  Card->setObjectName("Card");
  Card->setFixedSize(629, 351);
  Card->setStyleSheet("QFrame#Card { background: #FCFCFC; border: 2px solid #C8C8C8; border-radius: 20px; }");
  fora->addWidget(Card, 0, Qt::AlignCenter);

  // The message label takes stretch 1, so any spare height of the card goes to the text and the
  // icon and buttons stay at the bottom.
  auto* l = new QVBoxLayout(Card);
  l->setContentsMargins(20, 22, 20, 14);
  l->setSpacing(10);
  lbTitulo = new QLabel("ATENÇÃO", Card);
  lbTitulo->setObjectName("lbTitulo");
  lbTitulo->setAlignment(Qt::AlignCenter);
  lbTitulo->setStyleSheet("color: #8D8D8D; font-size: 23px; font-weight: bold;");
  lbMensagem = new QLabel(Card);
  lbMensagem->setObjectName("lbMensagem");
  lbMensagem->setAlignment(Qt::AlignCenter);
  lbMensagem->setWordWrap(true);
  lbMensagem->setStyleSheet("color: #333333; font-size: 16px;");
  ImgDialogIcon = new QLabel(Card);
  ImgDialogIcon->setObjectName("ImgDialogIcon");
  ImgDialogIcon->setFixedSize(70, 70);
  l->addWidget(lbTitulo);
  l->addWidget(lbMensagem, 1);
  l->addWidget(ImgDialogIcon, 0, Qt::AlignHCenter);

  auto* linha = new QWidget(Card);
  linha->setObjectName("lyBotoes");
  linha->setFixedHeight(53 + 12);
  auto* lb = new QHBoxLayout(linha);
  lb->setContentsMargins(0, 0, 0, 0);
  lyDialogSim = AreaBotao(linha, "lyDialogSim", "btDialogSim", "Sim", "#FA5D0B", btDialogSim);
  lyDialogOK = AreaBotao(linha, "lyDialogOK", "btDialogOK", "OK", "#06AA17", btDialogOK);
  lyDialogNao = AreaBotao(linha, "lyDialogNao", "btDialogNao", "Não", "#4A4A4A", btDialogNao);
  // Hidden areas take no room: with Sim and Não shown they split the row equally, and OK alone
  // takes the whole row.
  lb->addWidget(lyDialogSim, 1);
  lb->addWidget(lyDialogOK, 2);
  lb->addWidget(lyDialogNao, 1);
  l->addWidget(linha);
  // Sets an icon before the first ShowBox, so IconeAtual is never empty.
  DefinirIcone("information");
}

void TfrmMsgPersonalizada::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Only the card shows: the window around it is cut away (its rounded
  // corners included), so nothing but the card covers what lies behind.
  if (!layout()) return;
  // Forces the layout to place the card now, so the mask is built from the card's geometry at this
  // size rather than one not yet laid out.
  layout()->activate();
  QPainterPath forma;
  forma.addRoundedRect(QRectF(Card->geometry()), 20, 20);
  // The rounded rectangle is turned into a polygon, because a QRegion cannot hold curves.
  setMask(QRegion(forma.toFillPolygon().toPolygon()));
}

void TfrmMsgPersonalizada::keyPressEvent(QKeyEvent* e) {
  // Esc answers as the button that closes the box: OK, or "Não".
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    // OK wins when it is visible; when neither OK nor Não shows, Esc is still consumed and does
    // nothing.
    QPushButton* fechar = lyDialogOK->isVisible() ? btDialogOK : lyDialogNao->isVisible() ? btDialogNao : nullptr;
    if (fechar) fechar->click();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TfrmMsgPersonalizada::DefinirIcone(const QString& nome) {
  FIcone = nome;
  ImgDialogIcon->setPixmap(Imagem(nome, 70));
}

QString TfrmMsgPersonalizada::ShowBox(const QString& Texto, const QString& Titulo, const QString& Tipo,
                                      std::initializer_list<TMeusBotoes> Botoes) {
  (void)Botoes;
  lbTitulo->setText(Titulo);
  lbMensagem->setText(Texto);
  // "?" shows Sim and Não; "V" and "!" show only OK and differ only in the icon.
  if (Tipo == "?") {
    lyDialogSim->setVisible(true);
    lyDialogNao->setVisible(true);
    lyDialogOK->setVisible(false);
    DefinirIcone("information");
  } else if (Tipo == "V" || Tipo == "!") {
    lyDialogSim->setVisible(false);
    lyDialogNao->setVisible(false);
    lyDialogOK->setVisible(true);
    DefinirIcone(Tipo == "V" ? "check" : "exclamation-mark");
  }
  // Centres again on every call while a centre window is set, so a reused box moves back over it.
  if (FCentro) CentrarNaTela(this, FCentro);
  show();
  raise();
  // The card takes the keyboard, its closing button focused: Enter and Esc
  // answer it rather than reaching the window behind.
  activateWindow();
  (lyDialogOK->isVisible() ? btDialogOK : btDialogNao)->setFocus(Qt::ActiveWindowFocusReason);
  return {};
}
