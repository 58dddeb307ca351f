#pragma once
// A label that never widens its window: when its text does not fit, it is
// drawn cut with an ellipsis (the whole text in the tooltip).
#include "ui/LiveUpdate.h"

class TLabelElidido : public TLabelClicavel {
  Q_OBJECT
public:
  using TLabelClicavel::TLabelClicavel;
  QSize minimumSizeHint() const override;
  // Whether the text is drawn cut now.
  bool Cortado() const;

protected:
  void paintEvent(QPaintEvent* event) override;
};
