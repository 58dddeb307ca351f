#include "ui/PosicaoJanela.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

QMargins Moldura(const QWidget* w) {
  if (!w) return {};
  const QWidget* t = w->window();
  const QRect f = t->frameGeometry(), g = t->geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

QScreen* TelaDe(const QWidget* janela, const QWidget* centro) {
  QScreen* tela = centro ? centro->window()->screen() : nullptr;
  if (!tela) tela = janela->screen();
  return tela ? tela : QGuiApplication::primaryScreen();
}

// The frame's top left corner that keeps a frame of this size inside area.
QPoint DentroDa(const QRect& area, QPoint topo, const QSize& quadro) {
  topo.setX(qBound(area.left(), topo.x(), qMax(area.left(), area.right() + 1 - quadro.width())));
  topo.setY(qBound(area.top(), topo.y(), qMax(area.top(), area.bottom() + 1 - quadro.height())));
  return topo;
}

// Once the window manager has framed the window, the real frame is checked
// against the area (the one assumed before the first showing may differ).
class TConferirMoldura : public QObject {
public:
  explicit TConferirMoldura(QWidget* janela) : QObject(janela), FJanela(janela) {
    setObjectName("ConferirMoldura");
    janela->installEventFilter(this);
  }
  void Armar(const QWidget* centro) {
    FCentro = const_cast<QWidget*>(centro);
    FArmado = true;
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (FArmado && (e->type() == QEvent::Move || e->type() == QEvent::Show || e->type() == QEvent::Resize))
      QTimer::singleShot(0, this, [this] { Conferir(); });
    return false;
  }

private:
  void Conferir() {
    if (!FArmado || !FJanela || !FJanela->isVisible()) return;
    const QMargins m = Moldura(FJanela);
    if (m.isNull()) return;  // not framed yet (or never: no window manager)
    FArmado = false;
    const QScreen* tela = TelaDe(FJanela, FCentro);
    if (!tela) return;
    const QRect area = tela->availableGeometry();
    const QRect quadro = FJanela->frameGeometry();
    const QPoint topo = DentroDa(area, quadro.topLeft(), quadro.size());
    if (topo != quadro.topLeft()) FJanela->move(topo);  // a framed window moves by its frame
  }
  QPointer<QWidget> FJanela;
  QPointer<QWidget> FCentro;
  bool FArmado = false;
};

// Places its window each time the program shows it (the window manager's
// own showings, e.g. a restore, keep the operator's place).
class TCentrarAoAbrir : public QObject {
public:
  TCentrarAoAbrir(QWidget* janela, const QWidget* centro)
      : QObject(janela), FJanela(janela), FCentro(const_cast<QWidget*>(centro)) {
    setObjectName("CentrarAoAbrir");
    janela->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == FJanela && e->type() == QEvent::Show && !e->spontaneous())
      CentrarNaTela(FJanela, FCentro ? FCentro.data() : FJanela->parentWidget());
    return false;
  }

private:
  QPointer<QWidget> FJanela;
  QPointer<QWidget> FCentro;
};

}  // namespace

void CentrarAoAbrir(QWidget* janela, const QWidget* centro) {
  if (!janela) return;
  delete janela->findChild<TCentrarAoAbrir*>("CentrarAoAbrir", Qt::FindDirectChildrenOnly);
  new TCentrarAoAbrir(janela, centro);
}

void CentrarNaTela(QWidget* janela, const QWidget* centro) {
  if (!janela) return;
  const QScreen* tela = TelaDe(janela, centro);
  if (!tela) return;
  const QRect area = tela->availableGeometry();
  // The frame of this window when it has been framed before, else the one
  // the window manager gave the main window; a usual one before either.
  const bool semMoldura = janela->windowFlags() & Qt::FramelessWindowHint;
  QMargins m = semMoldura ? QMargins() : Moldura(janela);
  if (m.isNull() && !semMoldura) m = Moldura(centro);
  if (m.isNull() && !semMoldura && QGuiApplication::platformName() == "xcb") m = QMargins(4, 30, 4, 4);
  if (janela->minimumSize() != janela->maximumSize()) {
    const QSize cabe = area.size().shrunkBy(m);
    janela->resize(janela->size().boundedTo(cabe).expandedTo(janela->minimumSize()));
  }
  const QSize quadro = janela->size().grownBy(m);
  const QPoint meio = centro ? centro->window()->frameGeometry().center() : area.center();
  const QPoint topo = DentroDa(area, meio - QPoint(quadro.width() / 2, quadro.height() / 2), quadro);
  // The client area's place: the window manager draws the frame around it.
  janela->setGeometry(QRect(topo + QPoint(m.left(), m.top()), janela->size()));
  auto* conferir = janela->findChild<TConferirMoldura*>("ConferirMoldura", Qt::FindDirectChildrenOnly);
  if (!conferir) conferir = new TConferirMoldura(janela);
  conferir->Armar(centro);
}

void SemMaximizar(QWidget* janela) {
  Qt::WindowFlags f = janela->windowFlags();
  f &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowFullscreenButtonHint);
  f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (!(f & Qt::Window)) f |= Qt::Dialog;
  janela->setWindowFlags(f);
}
