/*
 * Builds a fixed 220x120 store panel under fixed object names ("panelDetalhes", "swAbrirLojaDM",
 * "lbStatusLojaDM"), keeping its header, labels and switch in members. It starts hidden.
 * MostrarStatus sets the status label's text and colour.
 */
#include "ui/PainelLojaDM.h"

#include "ui/LiveUpdate.h"

#include <QCheckBox>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TPainelLojaDM::TPainelLojaDM(QWidget* parent) : QFrame(parent) {
  setObjectName("panelDetalhes");
  setFixedSize(220, 120);
  // The style sheet is keyed on the fixed names, so the rules reach the frame and its header only
  // through those object names.
  setStyleSheet(
      "#panelDetalhes{background:white;border:1px solid #c8ced8;border-radius:6px;}"
      "#panelHeader{background:#d7263d;border-top-left-radius:6px;border-top-right-radius:6px;}"
      "#lbAbrirLoja,#lbFecharDetalhes{color:white;font-weight:bold;}"
      "QCheckBox::indicator{width:44px;height:22px;border-radius:11px;background:#c8ced8;}"
      "QCheckBox::indicator:checked{background:#35bd27;}");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 8);
  // These are members, not locals, so the widgets stay reachable through the panel after
  // construction.
  panelHeader = new QFrame(this);
  panelHeader->setObjectName("panelHeader");
  auto* h = new QHBoxLayout(panelHeader);
  h->setContentsMargins(10, 4, 10, 4);
  lbAbrirLoja = new QLabel("Abrir / Fechar Loja", panelHeader);
  lbAbrirLoja->setObjectName("lbAbrirLoja");
  lbFecharDetalhes = new TLabelClicavel("X", panelHeader);
  lbFecharDetalhes->setObjectName("lbFecharDetalhes");
  lbFecharDetalhes->setCursor(Qt::PointingHandCursor);
  h->addWidget(lbAbrirLoja, 1);
  h->addWidget(lbFecharDetalhes);
  v->addWidget(panelHeader);
  auto* corpo = new QHBoxLayout();
  corpo->setContentsMargins(12, 6, 12, 0);
  swAbrirLojaDM = new QCheckBox(this);
  swAbrirLojaDM->setObjectName("swAbrirLojaDM");
  // Unlike the status label of TPainelLoja, this one does not word-wrap, so a long status stays on
  // one line in the 220 px width.
  lbStatusLojaDM = new QLabel("Loja fechada.", this);
  lbStatusLojaDM->setObjectName("lbStatusLojaDM");
  corpo->addWidget(swAbrirLojaDM);
  corpo->addWidget(lbStatusLojaDM, 1);
  v->addLayout(corpo);
  v->addStretch(1);
  hide();
}

void TPainelLojaDM::MostrarStatus(const QString& texto, const QString& corArgb) {
  lbStatusLojaDM->setText(texto);
  QColor cor(corArgb);
  // An invalid colour clears the style, and a valid one loses its alpha: "#ff35bd27" becomes
  // "color:#35bd27;".
  lbStatusLojaDM->setStyleSheet(cor.isValid() ? "color:" + cor.name() + ";" : QString());
}
