/*
 * Builds the main window's connection pictures and the store panels and callouts that registered
 * codes declare, then keeps them in step with each code's state. The constructor first creates the
 * picture pairs for codes with a positive place, in place order. It then records one TLoja for
 * each code that has IControlesPlataforma controls and wires that store's panel and callout in
 * CriarLoja. Every later call finds the store by its code and asks the registry for its controls
 * again. A switch request is held in TLoja::Pedido and checked against the store's state on the
 * next AtualizarLoja.
 */
#include "ui/BarraConexoes.h"

#include "core/app/Platforms.h"
#include "ui/FancyDialog.h"
#include "ui/PainelLoja.h"
#include "ui/Rotulos.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

// The member pointer picks which declared flag to test, and codes are scanned in the registry's
// own order.
IControlesPlataforma* ControlesCom(const TPlatformRegistry& plataformas, bool TControlesPlataforma::*recurso) {
  for (const QString& codigo : plataformas.Codigos())
    if (auto* controles = plataformas.Capacidade<IControlesPlataforma>(codigo); controles && controles->Controles().*recurso)
      return controles;
  return nullptr;
}

TBarraConexoes::TBarraConexoes(TPlatformRegistry& plataformas, const THospedagem& hospedagem)
    : QObject(hospedagem.Janela), FPlataformas(plataformas), FHospedagem(hospedagem) {
  // The pictures must exist before CriarLoja, which looks them up in FImagens to connect their
  // clicks and the hover filter.
  CriarImagens();
  for (const QString& codigo : FPlataformas.Codigos())
    if (auto* controles = FPlataformas.Capacidade<IControlesPlataforma>(codigo))
      FLojas.push_back({codigo, controles->Controles()});
  // Wiring runs only once FLojas is complete, because pushing into the vector may move its
  // elements; the connections capture the code and look the store up again.
  for (TLoja& loja : FLojas) CriarLoja(loja);
}

void TBarraConexoes::CriarImagens() {
  std::vector<std::pair<int, QString>> lugares;
  for (const QString& codigo : FPlataformas.Codigos())
    if (const int lugar = FPlataformas.Acoes(codigo).LugarImagemConexao; lugar > 0) lugares.emplace_back(lugar, codigo);
  // The stable sort keeps registry order among equal places: places A=2, B=1, C=2 give B, A, C.
  std::stable_sort(lugares.begin(), lugares.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto imagem = [this](const QString& nome, const QString& texto, const QString& cor) {
    // Each label gets Central as its parent, sits in the footer layout and stays hidden until
    // MostrarConexao picks one.
    auto* l = new TLabelElidido(texto, FHospedagem.Central);
    l->setObjectName(nome);
    if (!cor.isEmpty()) l->setStyleSheet("QLabel { color: " + cor + "; }");
    l->hide();
    FHospedagem.Rodape->addWidget(l);
    return l;
  };
  for (const auto& [lugar, codigo] : lugares) {
    const TAcoesPlataforma acoes = FPlataformas.Acoes(codigo);
    // Texts of its own, or else the code with a dot in green and in red.
    const bool textos = !acoes.TextoConectado.isEmpty();
    QLabel* conectado = imagem("imgConectado" + codigo, textos ? acoes.TextoConectado : codigo + " \u25CF",
                               textos ? QString() : "#008000");
    QLabel* desconectado = imagem("imgDesconectado" + codigo, textos ? acoes.TextoDesconectado : codigo + " \u25CB",
                                  textos ? QString() : "#C00000");
    FImagens[codigo] = {conectado, desconectado};
    // The original text is kept so AtualizarLoja can add or drop the closed-store suffix without
    // repeating it.
    FTextosConectado[codigo] = conectado->text();
  }
}

void TBarraConexoes::CriarLoja(TLoja& loja) {
  // When the code has no pictures, the panel is still built, but nothing here connects a click
  // that opens it.
  const auto it = FImagens.find(loja.Codigo);
  const TControlesPlataforma& d = loja.Declarado;
  if (d.PainelLoja) {
    loja.Nome = FPlataformas.Acoes(loja.Codigo).Nome;
    if (loja.Nome.isEmpty()) loja.Nome = loja.Codigo;
    loja.Painel = new TPainelLoja(d.NomePainel, d.NomeChave, d.NomeStatus, FHospedagem.Janela, loja.Nome);
    // The lambdas capture the code, not the TLoja, and look the store up on each signal.
    const QString codigo = loja.Codigo;
    connect(loja.Painel->Fechar(), &TLabelClicavel::clicked, this, [this, codigo] {
      if (TLoja* l = Loja(codigo)) l->Painel->hide();
    });
    connect(loja.Painel->Chave(), &QCheckBox::clicked, this, [this, codigo](bool ligado) {
      if (TLoja* l = Loja(codigo)) LigarLoja(*l, ligado);
    });
    if (it != FImagens.end()) {
      // Both pictures open the same panel, each at its own declared distance above the window's
      // bottom.
      for (auto [img, acima] : {std::pair{it->second.first, d.PainelAcimaConectado},
                                std::pair{it->second.second, d.PainelAcimaDesconectado}})
        if (auto* clicavel = qobject_cast<TLabelClicavel*>(img))
          connect(clicavel, &TLabelClicavel::clicked, this, [this, codigo, acima = acima] {
            if (TLoja* l = Loja(codigo)) AbrirPainel(*l, acima);
          });
    }
  }
  if (d.AvisoLoja) {
    // Floats over the window above the picture; it never takes part in the
    // layout (nor widens the window).
    loja.Aviso = new QLabel(FHospedagem.Central);
    loja.Aviso->setObjectName(d.NomeAviso);
    loja.Aviso->setWordWrap(true);
    loja.Aviso->setAttribute(Qt::WA_TransparentForMouseEvents);
    loja.Aviso->setStyleSheet("QLabel#" + d.NomeAviso +
                              "{background:#333333;color:white;border-radius:5px;padding:6px 10px;}");
    loja.Aviso->hide();
    if (it != FImagens.end()) {
      // Only the disconnected picture is watched; its Enter and Leave events reach eventFilter,
      // which shows or hides the callout.
      it->second.second->setAttribute(Qt::WA_Hover);
      it->second.second->installEventFilter(this);
    }
  }
}

IControlesPlataforma* TBarraConexoes::Controles(const TLoja& loja) const {
  return FPlataformas.Capacidade<IControlesPlataforma>(loja.Codigo);
}

TBarraConexoes::TLoja* TBarraConexoes::Loja(const QString& codigo) {
  for (TLoja& loja : FLojas)
    if (loja.Codigo == codigo) return &loja;
  return nullptr;
}

void TBarraConexoes::MostrarConexao(const QString& codigo, bool conectado) {
  const auto it = FImagens.find(codigo);
  if (it == FImagens.end()) return;
  it->second.first->setVisible(conectado);
  it->second.second->setVisible(!conectado);
}

void TBarraConexoes::AtualizarConexao(const QString& codigo) {
  // The registry's state may be replaced by what the controls choose to show for it.
  bool conectado = FPlataformas.Conectado(codigo);
  if (TLoja* loja = Loja(codigo))
    if (IControlesPlataforma* controles = Controles(*loja)) conectado = controles->ConexaoMostrada(conectado);
  MostrarConexao(codigo, conectado);
}

void TBarraConexoes::AposToken(const QString& codigo) {
  TLoja* loja = Loja(codigo);
  if (!loja) return;
  if (loja->Declarado.AvisoLoja) AtualizarAviso(*loja);
  if (loja->Declarado.PainelLoja) AtualizarLoja(codigo);
}

void TBarraConexoes::AtualizarLoja(const QString& codigo) {
  TLoja* loja = Loja(codigo);
  IControlesPlataforma* controles = loja ? Controles(*loja) : nullptr;
  // Nothing is updated for a code without a panel or without controls now.
  if (!loja || !loja->Painel || !controles) return;
  const TStatusLoja s = controles->StatusLoja();
  loja->Painel->MostrarStatus(s.Texto, s.Cor);
  MostrarConexao(codigo, s.Conectado);
  // The switch follows the store as the marketplace left it; a switch the
  // marketplace did not take is said.
  loja->Painel->Chave()->setChecked(controles->LojaAberta());
  // std::exchange consumes the pending request, so the warning shows once. Example: the operator
  // asked to open (true) and LojaAberta is still false, so the label reads "Nome não abriu a
  // loja".
  if (const std::optional<bool> pedido = std::exchange(loja->Pedido, std::nullopt);
      pedido && *pedido != controles->LojaAberta())
    loja->Painel->MostrarStatus(QString::fromUtf8("%1 não %2 a loja: veja os logs.")
                                    .arg(loja->Nome, *pedido ? "abriu" : "fechou"),
                                "#FFC00000");
  // Connected with the store closed: the picture says so.
  const auto it = FImagens.find(codigo);
  if (it != FImagens.end()) {
    const QString texto = FTextosConectado.value(codigo);
    // The suffix is added only when the store is offline and the saved text is not empty. Example:
    // "XY ●" with Online false gives "XY ● (loja fechada)".
    it->second.first->setText(s.Online || texto.isEmpty() ? texto : texto + QString::fromUtf8(" (loja fechada)"));
  }
}

void TBarraConexoes::EsconderFlutuantes() {
  for (TLoja& loja : FLojas) {
    if (loja.Painel) loja.Painel->hide();
    if (loja.Aviso) loja.Aviso->hide();
  }
}

void TBarraConexoes::AbrirPainel(TLoja& loja, int acimaDoFim) {
  QWidget* janela = FHospedagem.Janela;
  const auto& [conectado, desconectado] = FImagens.at(loja.Codigo);
  // The panel is anchored to whichever picture is showing.
  QWidget* img = conectado->isVisible() ? static_cast<QWidget*>(conectado) : desconectado;
  const int largura = loja.Painel->width();
  // With neither picture visible, the panel's right edge goes 8 px in from the window's right
  // edge.
  const int x = img->isVisible() ? img->mapTo(janela, QPoint(0, 0)).x() : janela->width() - largura - 8;
  // x is clamped to [0, window width − panel width]; qMax keeps the bound at 0 when the panel is
  // wider than the window.
  loja.Painel->move(qBound(0, x, qMax(0, janela->width() - largura)), janela->height() - acimaDoFim);
  IControlesPlataforma* controles = Controles(loja);
  // The switch is re-read on each opening; without controls it shows off.
  loja.Painel->Chave()->setChecked(controles && controles->LojaAberta());
  loja.Painel->show();
  loja.Painel->raise();
}

void TBarraConexoes::LigarLoja(TLoja& loja, bool ligado) {
  IControlesPlataforma* controles = Controles(loja);
  if (!controles) return;
  // Opening is sent at once. Closing is also sent at once when the host gives no Perguntar.
  if (!ligado && FHospedagem.Perguntar) {
    // Closing the store stops its orders: asked first, naming the store's
    // marketplace; "Não" is the default and leaves it open.
    loja.Painel->Chave()->setChecked(true);
    const QString codigo = loja.Codigo;
    FHospedagem.Perguntar(
        "Fechar Loja",
        QString::fromUtf8("Fechar a loja no %1?\nEnquanto fechada, a loja não recebe pedidos do %1.").arg(loja.Nome),
        [this, codigo] {
          if (TLoja* l = Loja(codigo)) {
            l->Painel->Chave()->setChecked(false);
            EnviarLoja(*l, false);
          }
        });
    return;
  }
  EnviarLoja(loja, ligado);
}

void TBarraConexoes::EnviarLoja(TLoja& loja, bool ligado) {
  IControlesPlataforma* controles = Controles(loja);
  if (!controles) return;
  // The request is recorded before the call so the next AtualizarLoja can compare it. "Aguarde..."
  // is shown even when an error came back.
  loja.Pedido = ligado;
  const QString erro = controles->LigarLoja(ligado);
  if (!erro.isEmpty() && FHospedagem.Erro) FHospedagem.Erro(erro);
  loja.Painel->Status()->setText("Aguarde...");
}

bool TBarraConexoes::eventFilter(QObject* obj, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    for (TLoja& loja : FLojas) {
      const auto it = FImagens.find(loja.Codigo);
      // Only the store whose disconnected picture received the event reacts.
      if (!loja.Aviso || it == FImagens.end() || it->second.second != obj) continue;
      loja.SobOMouse = event->type() == QEvent::Enter;
      if (IControlesPlataforma* controles = Controles(loja)) controles->AvisoSobOMouse(loja.SobOMouse);
      AtualizarAviso(loja);
    }
  }
  // The base result is returned, so the pictures still get their events.
  return QObject::eventFilter(obj, event);
}

void TBarraConexoes::AtualizarAviso(TLoja& loja) {
  // The callout explains the picture while the mouse is over it, and never
  // over a card that waits for an answer.
  if (!loja.SobOMouse || (FHospedagem.CartaoAberto && FHospedagem.CartaoAberto())) {
    loja.Aviso->hide();
    return;
  }
  IControlesPlataforma* controles = Controles(loja);
  loja.Aviso->setText(controles ? controles->TextoAviso() : QString());
  PosicionarAviso(loja);
  loja.Aviso->show();
  TFancyDialog::ElevarAbaixoDoVeu(loja.Aviso);
}

void TBarraConexoes::PosicionarAviso(TLoja& loja) {
  QLabel* aviso = loja.Aviso;
  QWidget* area = aviso->parentWidget();
  // The width is the area width minus 16, bounded to 120..380. Example: an area of 300 gives 284,
  // and an area of 100 gives 120.
  const int largura = qMax(120, qMin(380, area->width() - 16));
  aviso->setFixedWidth(largura);
  // The height is what the wrapped text needs at that width.
  aviso->setFixedHeight(aviso->heightForWidth(largura));
  // Above the code's picture, inside the window.
  const auto& [conectado, desconectado] = FImagens.at(loja.Codigo);
  const QWidget* img = desconectado->isVisible() ? desconectado : conectado;
  // With neither picture visible, the callout is anchored at x 8 and the area's bottom.
  const QPoint p = img->isVisible() ? img->mapTo(area, QPoint(0, 0)) : QPoint(8, area->height());
  const int x = qBound(8, p.x(), qMax(8, area->width() - largura - 8));
  // The callout sits 6 px above the picture, clamped so it never goes above the area's top.
  const int y = qMax(0, p.y() - aviso->height() - 6);
  aviso->move(x, y);
}
