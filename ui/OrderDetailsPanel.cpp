/*
 * Shows one order's details in a panel with a status banner, a content area (header fields, item
 * table, notes, payments and totals) and an accept button. It moves through the states Vazio,
 * Lendo, Exibindo and Falhou. DetalhesPedido starts a read through FCarga: a function that queries
 * with a connection, then a result callback or an error callback. The counter FPedidoAtual tags
 * each read, so only the newest reaches MostrarDetalhes or PedidoIndisponivel. Every state change
 * goes through DefinirEstado, which enables the content, chooses the banner text and style from
 * FCancelado and FBancoConectado, sets the accept tooltip and signals availability changes.
 */
#include "ui/OrderDetailsPanel.h"

#include "core/models/OrderDetails.h"
#include "ui/Rotulos.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A value of the panel: drawn cut with an ellipsis when it does not fit, so a
// long name or address never widens the window.
QLabel* Campo(QWidget* parent, const char* name) {
  // The Ignored width policy makes the layout give the label whatever width the column has, not
  // the width of its text.
  auto* l = new TLabelElidido(parent);
  l->setObjectName(name);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

QLabel* Rotulo(QWidget* parent, const QString& texto) {
  auto* l = new QLabel(texto, parent);
  l->setStyleSheet("color:#5a6473;");
  return l;
}

// The fixed height keeps both footer memos the same size whatever their content; the placeholder
// shows whenever a memo is cleared.
QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& dica) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(name);
  m->setReadOnly(true);
  m->setPlaceholderText(dica);
  m->setFixedHeight(104);
  return m;
}

}  // namespace

TOrderDetailsPanel::TOrderDetailsPanel(IConnectionFactory& banco, const IPlatformEntryPoints& plataformas,
                                       QWidget* parent)
    : QWidget(parent), FDeclaracoes(plataformas.Declaracoes()), FCarga(this, banco) {
  setObjectName("pnDetalhesPedido");
  auto* externo = new QVBoxLayout(this);
  externo->setContentsMargins(6, 0, 0, 0);
  externo->setSpacing(6);
  lbEstadoDetalhes = new QLabel(this);
  lbEstadoDetalhes->setObjectName("lbEstadoDetalhes");
  lbEstadoDetalhes->setWordWrap(true);
  lbEstadoDetalhes->setStyleSheet("QLabel#lbEstadoDetalhes{background:#fff4e5;color:#8a4b00;border:1px solid #f0c36d;"
                                  "border-radius:4px;padding:4px 8px;}"
                                  "QLabel#lbEstadoDetalhes[cancelado=\"true\"]{background:#fdecea;color:#c00000;"
                                  "border-color:#e57373;font-weight:bold;}");
  // Stays hidden until DefinirEstado gives it non-empty text.
  lbEstadoDetalhes->hide();
  externo->addWidget(lbEstadoDetalhes);
  // Holds everything DefinirEstado disables outside Exibindo; the banner and the accept button sit
  // outside it, so the banner stays readable while the content is greyed.
  FConteudo = new QWidget(this);
  FConteudo->setObjectName("pnConteudoDetalhes");
  auto* lay = new QVBoxLayout(FConteudo);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);
  externo->addWidget(FConteudo, 1);

  // Order, time, customer kind and delivery type; then the customer and the
  // address, two values a row.
  auto* cab = new QGridLayout;
  cab->setHorizontalSpacing(8);
  cab->setVerticalSpacing(3);
  lbNumPedido = Campo(this, "lbNumPedido");
  lbDataHoraPedido = Campo(this, "lbDataHoraPedido");
  lbTipoCliente = Campo(this, "lbTipoCliente");
  lbTipoEntrega = Campo(this, "lbTipoEntrega");
  QFont forte = lbNumPedido->font();
  forte.setBold(true);
  for (QLabel* l : {lbNumPedido, lbTipoCliente, lbTipoEntrega}) l->setFont(forte);
  lbNome = Campo(this, "lbNome");
  lbTelefone = Campo(this, "lbTelefone");
  lbEnd = Campo(this, "lbEnd");
  lbNum = Campo(this, "lbNum");
  lbCompl = Campo(this, "lbCompl");
  lbBairro = Campo(this, "lbBairro");
  lbCidade = Campo(this, "lbCidade");
  lbCep = Campo(this, "lbCep");
  edReferencia = new QLineEdit(this);
  edReferencia->setObjectName("edReferencia");
  edReferencia->setReadOnly(true);
  // Each row puts two caption and value pairs in columns 0-1 and 2-3; after these six rows,
  // Referência takes row 6 with its field spanning columns 1 to 3.
  const std::pair<const char*, QWidget*> pares[][2] = {
      {{"Pedido:", lbNumPedido}, {"Data/Hora:", lbDataHoraPedido}},
      {{"Cliente:", lbTipoCliente}, {"Tipo:", lbTipoEntrega}},
      {{"Nome:", lbNome}, {"Telefone:", lbTelefone}},
      {{"Endereço:", lbEnd}, {"Número:", lbNum}},
      {{"Complemento:", lbCompl}, {"Bairro:", lbBairro}},
      {{"Cidade:", lbCidade}, {"CEP:", lbCep}}};
  int linha = 0;
  for (const auto& par : pares) {
    for (int i = 0; i < 2; ++i) {
      cab->addWidget(Rotulo(this, QString::fromUtf8(par[i].first)), linha, i * 2);
      cab->addWidget(par[i].second, linha, i * 2 + 1);
    }
    ++linha;
  }
  cab->addWidget(Rotulo(this, "Referência:"), linha, 0);
  cab->addWidget(edReferencia, linha, 1, 1, 3);
  // Only the value columns stretch, 3:2, so captions keep their natural width.
  cab->setColumnStretch(1, 3);
  cab->setColumnStretch(3, 2);
  lay->addLayout(cab);

  CriarGridItens(lay);

  CriarRodape(lay);

  // Being outside FConteudo it is never disabled with the content; its tooltip carries the reason
  // from MotivoSemAceite instead.
  btAceitar = new QPushButton("Aceitar pedido", this);
  btAceitar->setObjectName("btAceitar");
  btAceitar->setMinimumHeight(38);
  externo->addWidget(btAceitar);

  // Starts in Vazio with empty fields and totals at "0,00".
  LimparCampos();
}

void TOrderDetailsPanel::CriarRodape(QVBoxLayout* lay) {
  // Notes, payments and totals side by side under the items.
  auto* rodape = new QHBoxLayout;
  memoReferencia = Memo(this, "memoReferencia", "Referência e observações");
  memoFormasPagamento = Memo(this, "memoFormasPagamento", "Formas de pagamento");
  rodape->addWidget(memoReferencia, 1);
  rodape->addWidget(memoFormasPagamento, 1);
  auto* totais = new QGridLayout;
  totais->setVerticalSpacing(2);
  lbSubTotal = Campo(this, "lbSubTotal");
  lbTaxaEntrega = Campo(this, "lbTaxaEntrega");
  lbDescontos = Campo(this, "lbDescontos");
  lbTroco = Campo(this, "lbTroco");
  lbTotalPagar = Campo(this, "lbTotalPagar");
  QFont forte = lbTotalPagar->font();
  forte.setBold(true);
  lbTotalPagar->setFont(forte);
  const std::pair<const char*, QLabel*> linhas[] = {{"Subtotal:", lbSubTotal},
                                                    {"Taxa de entrega:", lbTaxaEntrega},
                                                    {"Descontos:", lbDescontos},
                                                    {"Troco:", lbTroco},
                                                    {"Total a pagar:", lbTotalPagar}};
  int row = 0;
  for (const auto& [rotulo, label] : linhas) {
    totais->addWidget(new QLabel(rotulo, this), row, 0);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Preferred replaces the Ignored width that Campo set, so the totals keep a real minimum
    // width.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The minimum width is that of a sample amount, so ordinary totals are not cut with an
    // ellipsis.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("R$ 00,000.00"));
    totais->addWidget(label, row++, 1);
  }
  rodape->addLayout(totais);
  lay->addLayout(rodape);
}

void TOrderDetailsPanel::CriarGridItens(QVBoxLayout* lay) {
  // MostrarDetalhes fills exactly these seven columns for each item row.
  gridItens = new QTableWidget(0, 7, this);
  gridItens->setObjectName("gridItens");
  gridItens->setHorizontalHeaderLabels({"Quant.", "Itens", "Obs.", "V. Unit.", "Preço", "Cód. Pdv", "Item do Vorsel"});
  gridItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridItens->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridItens->setWordWrap(false);
  gridItens->setTextElideMode(Qt::ElideRight);
  gridItens->verticalHeader()->hide();
  gridItens->verticalHeader()->setDefaultSectionSize(gridItens->fontMetrics().height() + 8);
  // The columns share the panel's width: numbers as wide as their texts, the
  // names and notes the rest (cut with an ellipsis), never a sideways scroll.
  QHeaderView* cabecalho = gridItens->horizontalHeader();
  cabecalho->setMinimumSectionSize(36);
  // The numeric columns 0, 3, 4 and 5 size to their contents, and columns 1, 2 and 6 split
  // whatever width remains.
  for (int c : {0, 3, 4, 5}) cabecalho->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  for (int c : {1, 2, 6}) cabecalho->setSectionResizeMode(c, QHeaderView::Stretch);
  gridItens->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lay->addWidget(gridItens, 1);
}

void TOrderDetailsPanel::DetalhesPedido(int codMov) {
  // Emitted on every call, including one the next check returns early from.
  emit PararSom();
  // A read of the same order under way answers this call too.
  if (codMov > 0 && codMov == FCodMovPedido && FEstado == TEstado::Lendo) return;
  // Only the last order asked for is shown: a read that ends after a later
  // one (or after its order left the list) is dropped.
  const int pedido = ++FPedidoAtual;
  // FCodMovPedido marks the order being read and is cleared once its answer applies; FCodMovAlvo
  // is the order the panel is for, and it survives a failure so TentarNovamente can read it again.
  FCodMovPedido = codMov;
  FCodMovAlvo = codMov;
  // Until it arrives the values on screen belong to another read: greyed
  // out, and no action acts on them.
  DefinirEstado(TEstado::Lendo, QString::fromUtf8("Carregando o pedido selecionado..."));
  FCarga.Ler<std::optional<TDetalhesPedido>>(
      "Detalhes do pedido",
      [codMov, declaracoes = FDeclaracoes](TDbConnection& conn) { return ::DetalhesPedido(conn, codMov, declaracoes); },
      [this, pedido](std::optional<TDetalhesPedido>& d) {
        if (pedido != FPedidoAtual) return;
        FCodMovPedido = 0;
        // An empty result means no details for this order: the panel goes back to Vazio and
        // reports false.
        if (!d) {
          LimparCampos();
          emit DetalhesCarregados(false);
          return;
        }
        MostrarDetalhes(*d);
        emit PedidoExibido(d->CodMov, d->CodPedido, d->Plataforma);
        emit DetalhesCarregados(true);
      },
      [this, pedido, codMov](const QString&) {
        if (pedido != FPedidoAtual) return;
        FCodMovPedido = 0;
        PedidoIndisponivel(codMov);
      });
}

void TOrderDetailsPanel::PedidoIndisponivel(int codMov) {
  // Zero or negative codes are ignored.
  if (codMov <= 0) return;
  // A read still running for another order is dropped: this one is selected.
  ++FPedidoAtual;
  FCodMovPedido = 0;
  FCodMovAlvo = codMov;
  LimparValores();
  DefinirEstado(TEstado::Falhou,
                QString::fromUtf8("Não foi possível mostrar o pedido selecionado: sem conexão com o banco de dados. "
                                  "Ele aparece aqui assim que o banco responder."));
  emit DetalhesCarregados(false);
}

void TOrderDetailsPanel::TentarNovamente() {
  // Retries only after a failure with a known target; the early return in DetalhesPedido does not
  // stop it, since the state is Falhou, not Lendo.
  if (FEstado == TEstado::Falhou && FCodMovAlvo > 0) DetalhesPedido(FCodMovAlvo);
}

// Outside Vazio, the reason is whatever the banner says, such as the loading text while Lendo or
// the failure text after Falhou.
QString TOrderDetailsPanel::MotivoIndisponivel() const {
  if (PedidoDisponivel()) return {};
  if (FEstado == TEstado::Vazio) return QString::fromUtf8("Selecione um pedido na lista.");
  return lbEstadoDetalhes->text();
}

QString TOrderDetailsPanel::MotivoSemAceite() const {
  if (!PedidoDisponivel()) return MotivoIndisponivel();
  if (FCancelado) return QString::fromUtf8("Pedido cancelado: um pedido cancelado não pode ser aceito.");
  return {};
}

void TOrderDetailsPanel::DefinirBancoConectado(bool conectado) {
  // Only a real change does anything, and the banner is redone only while an order is shown; the
  // extra signal makes listeners recheck even when availability itself did not flip.
  if (FBancoConectado == conectado) return;
  FBancoConectado = conectado;
  if (FEstado != TEstado::Exibindo) return;
  DefinirEstado(TEstado::Exibindo);
  emit DisponibilidadeMudou();
}

void TOrderDetailsPanel::DefinirEstado(TEstado estado, const QString& textoDado) {
  const bool antes = PedidoDisponivel();
  FEstado = estado;
  FConteudo->setEnabled(estado == TEstado::Exibindo);
  // Example: Exibindo, connected and cancelled gives the cancelled text in the red style;
  // Exibindo, disconnected and cancelled gives the no-connection text in the plain style, since
  // cancelado below also needs FBancoConectado.
  QString texto =
      estado == TEstado::Exibindo && !FBancoConectado
          ? QString::fromUtf8("Sem conexão com o banco de dados: as ações deste pedido voltam assim que o banco "
                              "responder.")
          : textoDado;
  if (estado == TEstado::Exibindo && FCancelado && texto.isEmpty())
    texto = QString::fromUtf8("PEDIDO CANCELADO: este pedido foi cancelado e não pode ser aceito.");
  lbEstadoDetalhes->setText(texto);
  lbEstadoDetalhes->setVisible(!texto.isEmpty());
  const bool cancelado = estado == TEstado::Exibindo && FCancelado && FBancoConectado;
  // The style sheet selects on this dynamic property, which Qt re-reads only on unpolish and
  // polish; the comparison skips a repolish when nothing changed.
  if (lbEstadoDetalhes->property("cancelado").toBool() != cancelado) {
    lbEstadoDetalhes->setProperty("cancelado", cancelado);
    lbEstadoDetalhes->style()->unpolish(lbEstadoDetalhes);
    lbEstadoDetalhes->style()->polish(lbEstadoDetalhes);
  }
  btAceitar->setToolTip(MotivoSemAceite());
  // Any state other than Exibindo always signals; Exibindo signals only when availability flipped.
  if (antes != PedidoDisponivel() || estado != TEstado::Exibindo) emit DisponibilidadeMudou();
}

void TOrderDetailsPanel::MostrarDetalhes(const TDetalhesPedido& d) {
  // The target follows the shown order, so a later failure retries this one.
  FCodMov = d.CodMov;
  FCodMovAlvo = d.CodMov;
  FIdentificacao = d.Identificacao;
  FCancelado = d.Cancelado;
  lbNumPedido->setText(d.NumPedido);
  lbDataHoraPedido->setText(d.DataHoraPedido);
  lbTipoCliente->setText(d.TipoCliente);
  lbTipoEntrega->setText(d.TipoEntrega);
  lbNome->setText(d.Nome);
  lbTelefone->setText(d.Telefone);
  lbEnd->setText(d.End);
  lbNum->setText(d.Num);
  lbCompl->setText(d.Compl);
  lbBairro->setText(d.Bairro);
  lbCidade->setText(d.Cidade);
  lbCep->setText(d.Cep);
  edReferencia->setText(d.Referencia);
  memoReferencia->setPlainText(d.MemoReferencia.join('\n'));
  memoFormasPagamento->setPlainText(d.MemoFormasPagamento.join('\n'));
  lbSubTotal->setText(d.SubTotal);
  lbTaxaEntrega->setText(d.TaxaEntrega);
  lbTotalPagar->setText(d.TotalPagar);
  lbTroco->setText(d.Troco);
  lbDescontos->setText(d.Descontos);

  // Clearing to zero rows first drops the old items, so no cell from the previous order survives.
  gridItens->setRowCount(0);
  gridItens->setRowCount(int(d.Itens.size()));
  for (int r = 0; r < int(d.Itens.size()); ++r) {
    for (int c = 0; c < 7; ++c) {
      // Each item row must hold at least seven texts, because columns 0 to 6 are read from it.
      auto* item = new QTableWidgetItem(d.Itens[size_t(r)][size_t(c)]);
      // Right-aligns the same numeric columns that size to their contents.
      if (c == 0 || (c >= 3 && c <= 5)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      gridItens->setItem(r, c, item);
    }
  }
  // Runs last, so DefinirEstado sees the new FCancelado when it picks the banner.
  DefinirEstado(TEstado::Exibindo);
}

void TOrderDetailsPanel::PedidoRemovido(int codMov) {
  // Acts only for the order shown, being read, or targeted; any other removal leaves the panel
  // untouched.
  if (codMov <= 0 || (codMov != FCodMov && codMov != FCodMovPedido && codMov != FCodMovAlvo)) return;
  // Removing the order being read also drops that read's answer.
  if (codMov == FCodMovPedido) {
    ++FPedidoAtual;
    FCodMovPedido = 0;
  }
  LimparCampos();
}

void TOrderDetailsPanel::LimparCampos() {
  // With no target, TentarNovamente has nothing to retry.
  FCodMovAlvo = 0;
  LimparValores();
  DefinirEstado(TEstado::Vazio, {});
  emit CamposLimpos();
}

void TOrderDetailsPanel::LimparValores() {
  FCodMov = 0;
  FCancelado = false;
  FIdentificacao.clear();
  for (QLabel* l : {lbNumPedido, lbDataHoraPedido, lbTipoCliente, lbTipoEntrega, lbNome, lbTelefone, lbEnd, lbNum,
                    lbCompl, lbBairro, lbCidade, lbCep})
    l->clear();
  edReferencia->clear();
  memoReferencia->clear();
  memoFormasPagamento->clear();
  // Totals show "0,00" rather than blank when no order is shown.
  for (QLabel* l : {lbSubTotal, lbTaxaEntrega, lbTotalPagar, lbTroco, lbDescontos}) l->setText("0,00");
  // No order shown: no item rows either.
  gridItens->setRowCount(0);
}
