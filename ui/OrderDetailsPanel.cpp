#include "ui/OrderDetailsPanel.h"

#include "core/OrderDetails.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QLabel* Campo(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(name);
  m->setReadOnly(true);
  m->setMaximumHeight(90);
  return m;
}

}  // namespace

TOrderDetailsPanel::TOrderDetailsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnDetalhesPedido");
  auto* lay = new QVBoxLayout(this);

  auto* cab = new QGridLayout;
  lbNumPedido = Campo(this, "lbNumPedido");
  lbDataHoraPedido = Campo(this, "lbDataHoraPedido");
  lbTipoCliente = Campo(this, "lbTipoCliente");
  lbTipoEntrega = Campo(this, "lbTipoEntrega");
  QFont forte = lbNumPedido->font();
  forte.setBold(true);
  for (QLabel* l : {lbNumPedido, lbTipoCliente, lbTipoEntrega}) l->setFont(forte);
  cab->addWidget(new QLabel("Pedido:", this), 0, 0);
  cab->addWidget(lbNumPedido, 0, 1);
  cab->addWidget(new QLabel("Data/Hora:", this), 0, 2);
  cab->addWidget(lbDataHoraPedido, 0, 3);
  cab->addWidget(new QLabel("Cliente:", this), 1, 0);
  cab->addWidget(lbTipoCliente, 1, 1);
  cab->addWidget(new QLabel("Tipo:", this), 1, 2);
  cab->addWidget(lbTipoEntrega, 1, 3);
  lay->addLayout(cab);

  auto* cliente = new QFormLayout;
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
  cliente->addRow("Nome:", lbNome);
  cliente->addRow("Telefone:", lbTelefone);
  cliente->addRow("Endereço:", lbEnd);
  cliente->addRow("Número:", lbNum);
  cliente->addRow("Complemento:", lbCompl);
  cliente->addRow("Bairro:", lbBairro);
  cliente->addRow("Cidade:", lbCidade);
  cliente->addRow("CEP:", lbCep);
  cliente->addRow("Referência:", edReferencia);
  lay->addLayout(cliente);

  memoReferencia = Memo(this, "memoReferencia");
  lay->addWidget(memoReferencia);

  gridItens = new QTableWidget(0, 7, this);
  gridItens->setObjectName("gridItens");
  gridItens->setHorizontalHeaderLabels({"Quant.", "Itens", "Obs.", "V. Unit.", "Preço", "Cód. Pdv", "Item do Vorsel"});
  gridItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridItens->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridItens->verticalHeader()->hide();
  const int larguras[] = {50, 220, 140, 80, 90, 70, 160};
  for (int i = 0; i < 7; ++i) gridItens->setColumnWidth(i, larguras[i]);
  lay->addWidget(gridItens, 1);

  memoFormasPagamento = Memo(this, "memoFormasPagamento");
  lay->addWidget(memoFormasPagamento);

  auto* totais = new QGridLayout;
  lbSubTotal = Campo(this, "lbSubTotal");
  lbTaxaEntrega = Campo(this, "lbTaxaEntrega");
  lbDescontos = Campo(this, "lbDescontos");
  lbTroco = Campo(this, "lbTroco");
  lbTotalPagar = Campo(this, "lbTotalPagar");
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
    totais->addWidget(label, row++, 1);
  }
  lay->addLayout(totais);

  btAceitar = new QPushButton("Aceitar pedido", this);
  btAceitar->setObjectName("btAceitar");
  btAceitar->setMinimumHeight(40);
  lay->addWidget(btAceitar);

  LimparCampos();
}

void TOrderDetailsPanel::DetalhesPedido(int codMov) {
  emit PararSom();
  FCarga.Ler<std::optional<TDetalhesPedido>>(
      "Detalhes do pedido", [codMov](TDbConnection& conn) { return ::DetalhesPedido(conn, codMov); },
      [this](std::optional<TDetalhesPedido>& d) {
        if (!d) {
          LimparCampos();
          emit DetalhesCarregados(false);
          return;
        }
        MostrarDetalhes(*d);
        emit PedidoExibido(d->CodMov, d->CodPedido, d->Plataforma);
        emit DetalhesCarregados(true);
      });
}

void TOrderDetailsPanel::MostrarDetalhes(const TDetalhesPedido& d) {
  FCodMov = d.CodMov;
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

  gridItens->setRowCount(0);
  gridItens->setRowCount(int(d.Itens.size()));
  for (int r = 0; r < int(d.Itens.size()); ++r) {
    for (int c = 0; c < 7; ++c) {
      auto* item = new QTableWidgetItem(d.Itens[size_t(r)][size_t(c)]);
      if (c == 0 || (c >= 3 && c <= 5)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      gridItens->setItem(r, c, item);
    }
  }
}

void TOrderDetailsPanel::LimparCampos() {
  FCodMov = 0;
  for (QLabel* l : {lbNumPedido, lbDataHoraPedido, lbTipoCliente, lbTipoEntrega, lbNome, lbTelefone, lbEnd, lbNum,
                    lbCompl, lbBairro, lbCidade, lbCep})
    l->clear();
  edReferencia->clear();
  memoReferencia->clear();
  memoFormasPagamento->clear();
  for (QLabel* l : {lbSubTotal, lbTaxaEntrega, lbTotalPagar, lbTroco, lbDescontos}) l->setText("0,00");
  LimparGridItens();
}

void TOrderDetailsPanel::LimparGridItens() {
  for (int r = 0; r < gridItens->rowCount(); ++r)
    for (int c = 0; c < gridItens->columnCount(); ++c)
      if (QTableWidgetItem* item = gridItens->item(r, c)) item->setText({});
}
