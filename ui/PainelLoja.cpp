/*
 * Builds a fixed 280x120 store panel that starts hidden. It has a red header with the title and a
 * clickable "X", then a row with the switch and a word-wrapping status label. The caller's names
 * become the object names of the panel, the switch and the label. MostrarStatus later changes the
 * label's text and colour.
 */
#include "ui/PainelLoja.h"

#include "ui/LiveUpdate.h"

#include <QCheckBox>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TPainelLoja::TPainelLoja(const QString& nome, const QString& nomeChave, const QString& nomeStatus, QWidget* parent,
                         const QString& marketplace)
    : QFrame(parent) {
  setObjectName(nome);
  setFixedSize(280, 120);
  // The frame rule is keyed on "#" + nome so it styles only this frame and not its children. The
  // checkbox indicator is drawn as a 44x22 pill, grey when unchecked and green when checked.
  setStyleSheet(
      "#" + nome + "{background:white;border:1px solid #c8ced8;border-radius:6px;}"
      "#panelHeader{background:#d7263d;border-top-left-radius:6px;border-top-right-radius:6px;}"
      "#lbAbrirLoja,#lbFecharDetalhes{color:white;font-weight:bold;}"
      "QCheckBox::indicator{width:44px;height:22px;border-radius:11px;background:#c8ced8;}"
      "QCheckBox::indicator:checked{background:#35bd27;}");
  auto* v = new QVBoxLayout(this);
  // With no top or side margin the header runs edge to edge; only the bottom keeps 8 px.
  v->setContentsMargins(0, 0, 0, 8);
  auto* panelHeader = new QFrame(this);
  panelHeader->setObjectName("panelHeader");
  auto* h = new QHBoxLayout(panelHeader);
  h->setContentsMargins(10, 4, 10, 4);
  auto* lbAbrirLoja = new QLabel(
      marketplace.isEmpty() ? QString("Abrir / Fechar Loja") : "Abrir / Fechar: " + marketplace, panelHeader);
  lbAbrirLoja->setObjectName("lbAbrirLoja");
  FFechar = new TLabelClicavel("X", panelHeader);
  FFechar->setObjectName("lbFecharDetalhes");
  FFechar->setCursor(Qt::PointingHandCursor);
  h->addWidget(lbAbrirLoja, 1);
  h->addWidget(FFechar);
  v->addWidget(panelHeader);
  auto* corpo = new QHBoxLayout();
  corpo->setContentsMargins(12, 6, 12, 0);
  FChave = new QCheckBox(this);
  FChave->setObjectName(nomeChave);
  FStatus = new QLabel("Loja fechada.", this);
  FStatus->setObjectName(nomeStatus);
  FStatus->setWordWrap(true);
  corpo->addWidget(FChave);
  corpo->addWidget(FStatus, 1);
  v->addLayout(corpo);
  // The stretch keeps the header and the switch row at the top of the fixed height.
  v->addStretch(1);
  hide();
}

void TPainelLoja::MostrarStatus(const QString& texto, const QString& corArgb) {
  FStatus->setText(texto);
  QColor cor(corArgb);
  // An invalid colour, such as an empty string, clears the label's style. A valid one is written
  // without alpha, because name() gives #RRGGBB: "#ff35bd27" becomes "color:#35bd27;".
  FStatus->setStyleSheet(cor.isValid() ? "color:" + cor.name() + ";" : QString());
}
