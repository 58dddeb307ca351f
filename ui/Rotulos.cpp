/*
 * Draws a label's text cut with an ellipsis when it is wider than its room, with the whole text as
 * tooltip; minimumSizeHint lets layouts shrink it to about three ellipses.
 */
#include "ui/Rotulos.h"

#include <QPainter>
#include <QStyle>

QSize TLabelElidido::minimumSizeHint() const {
  const QSize completo = QLabel::minimumSizeHint();
  if (wordWrap() || text().isEmpty()) return completo;
  const QMargins m = contentsMargins();
  // Room for three ellipsis characters plus margins, never more than QLabel's own hint.
  const int minimo = fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3 + m.left() + m.right() + 2 * margin();
  return QSize(qMin(completo.width(), minimo), completo.height());
}

bool TLabelElidido::Cortado() const {
  // Wrapped or rich text is left to QLabel and never counts as cut.
  if (wordWrap() || textFormat() == Qt::RichText) return false;
  const int largura = contentsRect().width() - 2 * margin();
  return fontMetrics().horizontalAdvance(text()) > largura;
}

void TLabelElidido::paintEvent(QPaintEvent* event) {
  const bool cortado = Cortado();
  const QString dica = cortado ? text() : QString();
  // The tooltip is set only when it changes, and cleared when the text fits.
  if (toolTip() != dica) setToolTip(dica);
  if (!cortado) {
    QLabel::paintEvent(event);
    return;
  }
  // QFrame paints only the frame; the style then draws the cut text with the label's alignment and
  // colours.
  QFrame::paintEvent(event);
  QPainter p(this);
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QString cortadoTexto = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  style()->drawItemText(&p, r, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(), isEnabled(),
                        cortadoTexto, foregroundRole());
}
