/*
 * A developer dialog that imports marketplace orders from JSON. The "Via Arquivo" tab takes a
 * platform plus the JSON and items text, typed or loaded from a file; the "Via Banco" tab lists
 * stored JSONs, shows one on double-click and re-imports or deletes the selected order. Database
 * reads and deletes run through FCarga on a worker and imports through TBackground, each posting
 * its outcome to lbResultado on the GUI thread. The platforms offered, an optional extra button
 * and an order-number box come from FEscolhas, built from the platform declarations. Confirmar and
 * EscolherArquivo are replaceable callbacks, and AoMudarPedidos, when set, runs after a successful
 * import or any delete.
 */
#include "ui/TesteJson.h"
#include "ui/Mensagens.h"

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/app/Platforms.h"
#include "core/models/TesteJson.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {
// Dark buttons by default; the destructive ones red and the two import buttons green, matched by
// object name.
const char* kEstilo =
    "QDialog{background:#f4f6f9;} QPushButton{min-height:30px;padding:0 14px;border-radius:4px;color:white;"
    "background:#2b3a55;} QPushButton:disabled{background:#9aa5b8;} #btLimparPlataformas,"
    "#btLimparTabelasPlataformas,#btApagarPedidoSelecionado{background:#d9534f;} #Button1,#Button2{background:#35bd27;}"
    "QPlainTextEdit{font-family:monospace;}";
// Item role in column 0 that holds the stored JSON's code as an int.
constexpr int kPapelCod = Qt::UserRole;
}  // namespace

TfrmTesteJson::TfrmTesteJson(IPlatformEntryPoints& plataformas, IConnectionFactory& banco, QWidget* parent)
    : QDialog(parent),
      FPlataformas(plataformas),
      FEscolhas(plataformas.Declaradas(), plataformas.Declaracoes()),
      FCarga(this, banco) {
  setObjectName("frmTesteJson");
  setWindowTitle("Teste de Plataformas com o JSON");
  resize(900, 600);
  setStyleSheet(kEstilo);
  auto* layout = new QVBoxLayout(this);
  TabControl = new QTabWidget(this);
  TabControl->setObjectName("TabControl");
  layout->addWidget(TabControl, 1);
  lbResultado = new QLabel(this);
  lbResultado->setObjectName("lbResultado");
  layout->addWidget(lbResultado);
  CriarAbaArquivo();
  CriarAbaBanco();

  // The extra button exists only when FEscolhas declares one; it is created hidden and its click
  // is connected in LigarControles.
  if (const auto botao = FEscolhas.BotaoProprio()) {
    FBotaoProprio = new QPushButton(botao->Texto, this);
    FBotaoProprio->setObjectName(botao->Nome);
    FBotaoProprio->hide();
  }

  // Default confirmation through PerguntaSimNao, titled with the window's title.
  Confirmar = [this](const QString& p) {
    return PerguntaSimNao(this, windowTitle(), p, false);
  };
  EscolherArquivo = [this] { return QFileDialog::getOpenFileName(this, "Carregar JSON", {}, "JSON (*.json *.txt);;*"); };
  LigarControles();
}

// "Via Arquivo": a platform, its JSON typed or loaded from a file, and the
// buttons that import it.
void TfrmTesteJson::CriarAbaArquivo() {
  auto* arquivo = new QWidget(TabControl);
  auto* va = new QVBoxLayout(arquivo);
  auto* barra = new QHBoxLayout();
  cbPlataforma = new QComboBox(arquivo);
  cbPlataforma->setObjectName("cbPlataforma");
  cbPlataforma->addItems(FEscolhas.Itens());
  // No platform is chosen until FormShow restores the saved one.
  cbPlataforma->setCurrentIndex(-1);
  cbPlataforma->setPlaceholderText("Plataforma");
  cbPlataforma->setMinimumWidth(180);
  Button1 = new QPushButton("Processar JSON", arquivo);
  Button1->setObjectName("Button1");
  btCarregarArquivo = new QPushButton("Carregar JSON", arquivo);
  btCarregarArquivo->setObjectName("btCarregarArquivo");
  btLimparTabelasPlataformas = new QPushButton("Limpar Plataformas", arquivo);
  btLimparTabelasPlataformas->setObjectName("btLimparTabelasPlataformas");
  barra->addWidget(cbPlataforma);
  barra->addWidget(Button1);
  barra->addWidget(btCarregarArquivo);
  barra->addWidget(btLimparTabelasPlataformas);
  barra->addStretch(1);
  // The order-number box exists only when FEscolhas declares one; Importar reads it for platforms
  // whose items come from it.
  if (const auto caixa = FEscolhas.CaixaNumeroPedido()) {
    barra->addWidget(new QLabel(caixa->Texto, arquivo));
    FNumeroPedido = new QLineEdit(arquivo);
    FNumeroPedido->setObjectName(caixa->Nome);
    barra->addWidget(FNumeroPedido);
  }
  va->addLayout(barra);
  auto* memos = new QHBoxLayout();
  MemoJSON = new QPlainTextEdit(arquivo);
  MemoJSON->setObjectName("MemoJSON");
  MemoJsonItens = new QPlainTextEdit(arquivo);
  MemoJsonItens->setObjectName("MemoJsonItens");
  memos->addWidget(MemoJSON, 1);
  memos->addWidget(MemoJsonItens, 1);
  va->addLayout(memos, 1);
  TabControl->addTab(arquivo, "Via Arquivo");
}

// "Via Banco": the stored JSON of earlier orders, one shown beside the grid.
void TfrmTesteJson::CriarAbaBanco() {
  auto* banco = new QWidget(TabControl);
  auto* vb = new QVBoxLayout(banco);
  auto* barraB = new QHBoxLayout();
  btLimparPlataformas = new QPushButton("Limpar Plataformas", banco);
  btLimparPlataformas->setObjectName("btLimparPlataformas");
  btApagarPedidoSelecionado = new QPushButton("Apagar Pedido Selecionado", banco);
  btApagarPedidoSelecionado->setObjectName("btApagarPedidoSelecionado");
  Button2 = new QPushButton("Importar Pedido", banco);
  Button2->setObjectName("Button2");
  barraB->addWidget(btLimparPlataformas);
  barraB->addWidget(btApagarPedidoSelecionado);
  barraB->addStretch(1);
  barraB->addWidget(Button2);
  vb->addLayout(barraB);
  auto* corpo = new QHBoxLayout();
  // Column 0 carries the code in kPapelCod; column 1 (order code) and column 3 (platform code) are
  // read by the import and delete handlers.
  Grid1 = new QTableWidget(0, 4, banco);
  Grid1->setObjectName("Grid1");
  Grid1->setHorizontalHeaderLabels({"Cód.", "Cód. Pedido", "Data / Hora", "Plataforma"});
  // The columns fit the grid: the order code takes the room the others
  // leave (cut with an ellipsis), the date and time stay on one line.
  Grid1->setWordWrap(false);
  Grid1->setTextElideMode(Qt::ElideMiddle);
  QHeaderView* cabecalho = Grid1->horizontalHeader();
  cabecalho->setMinimumSectionSize(40);
  for (int c : {0, 2, 3}) cabecalho->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  cabecalho->setSectionResizeMode(1, QHeaderView::Stretch);
  Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid1->verticalHeader()->hide();
  MemoJsonBanco = new QPlainTextEdit(banco);
  MemoJsonBanco->setObjectName("MemoJsonBanco");
  corpo->addWidget(Grid1, 3);
  corpo->addWidget(MemoJsonBanco, 2);
  vb->addLayout(corpo, 1);
  TabControl->addTab(banco, "Via Banco");
}

void TfrmTesteJson::LigarControles() {
  // activated fires on a user choice, so the platform is saved then; FormShow also calls the
  // handler once.
  connect(cbPlataforma, &QComboBox::activated, this, [this] { cbPlataformaClosePopup(); });
  connect(btCarregarArquivo, &QPushButton::clicked, this, [this] { btCarregarArquivoClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Grid1, &QTableWidget::cellDoubleClicked, this, [this] { Grid1CellDblClick(); });
  connect(btApagarPedidoSelecionado, &QPushButton::clicked, this, [this] { btApagarPedidoSelecionadoClick(); });
  // Both clean buttons, one on each tab, run the same handler.
  connect(btLimparPlataformas, &QPushButton::clicked, this, [this] { btLimparTabelasPlataformasClick(); });
  connect(btLimparTabelasPlataformas, &QPushButton::clicked, this, [this] { btLimparTabelasPlataformasClick(); });
  if (FBotaoProprio) connect(FBotaoProprio, &QPushButton::clicked, this, [this] { ImportarPeloBotao(); });
}

void TfrmTesteJson::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Each show restores the platform and reloads the grid.
  FormShow();
}

void TfrmTesteJson::FormShow() {
  // Selects the platform saved in the setup; if it is not among the items findText gives -1, so
  // none is chosen and cbPlataformaClosePopup saves nothing.
  cbPlataforma->setCurrentIndex(cbPlataforma->findText(SetupIni::PlataformaTesteJson(), Qt::MatchExactly));
  cbPlataformaClosePopup();
  CarregarGrid();
}

void TfrmTesteJson::CarregarGrid() {
  // Emptied at once and again when the result arrives; a failed read is logged and leaves the grid
  // empty.
  Grid1->setRowCount(0);
  FCarga.Executar<std::vector<TJsonGuardado>>(
      "Teste JSON",
      [banco = &FCarga.Banco()] {
        try {
          return TTesteJson::ListarJsons(*banco);
        } catch (const std::exception& e) {
          GravarLogSeguro("", QString("Teste JSON | Erro ao listar: ") + e.what(), "", "QT");
          return std::vector<TJsonGuardado>();
        }
      },
      [this](std::vector<TJsonGuardado>& jsons) {
        Grid1->setRowCount(0);
        for (const TJsonGuardado& j : jsons) {
          const int r = Grid1->rowCount();
          Grid1->insertRow(r);
          auto* cod = new QTableWidgetItem(QString::number(j.Cod));
          cod->setData(kPapelCod, j.Cod);
          Grid1->setItem(r, 0, cod);
          Grid1->setItem(r, 1, new QTableWidgetItem(j.CodPedido));
          Grid1->setItem(r, 2, new QTableWidgetItem(j.DataHora.toString("dd/MM/yyyy HH:mm:ss")));
          Grid1->setItem(r, 3, new QTableWidgetItem(j.Plataforma));
        }
        // Nothing is chosen for the operator: a delete or an import acts
        // only on a row the operator picked.
        Grid1->clearSelection();
        Grid1->setCurrentCell(-1, -1);
      });
}

void TfrmTesteJson::cbPlataformaClosePopup() {
  // With no platform chosen nothing is saved; an error while saving is shown in lbResultado
  // instead of propagating.
  if (cbPlataforma->currentIndex() < 0) return;
  try {
    SetupIni::DefinirPlataformaTesteJson(cbPlataforma->currentText());
  } catch (const std::exception& e) {
    lbResultado->setText(QString::fromUtf8(e.what()));
  }
}

void TfrmTesteJson::btCarregarArquivoClick() {
  const QString nome = EscolherArquivo ? EscolherArquivo() : QString();
  // A cancelled dialog or no chooser gives an empty name and nothing changes; a readable file
  // replaces the memo, read as UTF-8.
  if (nome.isEmpty()) return;
  QFile f(nome);
  if (!f.open(QIODevice::ReadOnly)) {
    lbResultado->setText("Arquivo não lido: " + f.errorString());
    return;
  }
  MemoJSON->clear();
  MemoJSON->setPlainText(QString::fromUtf8(f.readAll()));
  lbResultado->setText("JSON carregado: " + QFileInfo(nome).fileName());
}

void TfrmTesteJson::Importar(const QString& plataforma, const QString& marcador, QPushButton* botao) {
  // FImportando allows one import at a time across all three import buttons; the pressed button
  // stays disabled until the completion re-enables it.
  if (FImportando) return;
  FImportando = true;
  botao->setEnabled(false);
  lbResultado->setText("Importando...");
  // The texts are copied now and captured by value, so edits to the memos during the import do not
  // reach it.
  const QString json = JsonCarregado;
  // A code may take the order number of the edit box in place of the items text.
  const QString itens = FEscolhas.ItensDoNumeroPedido(plataforma) && FNumeroPedido ? FNumeroPedido->text().trimmed()
                                                                                   : JsonCarregadoItems;
  // The worker writes the result into a shared bool that the completion reads; shared ownership
  // keeps it alive for both lambdas.
  auto ok = std::make_shared<bool>(false);
  IPlatformEntryPoints* p = &FPlataformas;
  TBackground::Run(
      "Teste JSON", [=] { *ok = p->ImportarJson(plataforma, marcador, json, itens); }, this,
      [this, ok, botao, plataforma] {
        FImportando = false;
        botao->setEnabled(true);
        lbResultado->setText(*ok ? "Pedido importado (" + plataforma + ")."
                                 : "Pedido não importado (" + plataforma + "): veja os logs.");
        // Only a successful import notifies the owner.
        if (*ok && AoMudarPedidos) AoMudarPedidos();
      });
}

void TfrmTesteJson::Button1Click() {
  // Both memos are stored in the members Importar reads; a platform text FEscolhas does not know
  // gives no import.
  JsonCarregado = MemoJSON->toPlainText();
  JsonCarregadoItems = MemoJsonItens->toPlainText();
  const auto imp = FEscolhas.ImportacaoDoItem(cbPlataforma->currentText());
  if (imp) Importar(imp->Plataforma, imp->Marcador, Button1);
}

void TfrmTesteJson::Grid1CellDblClick() {
  const int r = Grid1->currentRow();
  if (r < 0) return;
  // The code comes from column 0's role; a failed read is logged and reported without touching the
  // memo.
  const int cod = Grid1->item(r, 0)->data(kPapelCod).toInt();
  FCarga.Executar<std::optional<QString>>(
      "Teste JSON",
      [cod, banco = &FCarga.Banco()]() -> std::optional<QString> {
        try {
          return TTesteJson::LerJson(cod, *banco);
        } catch (const std::exception& e) {
          GravarLogSeguro("", QString("Teste JSON | Erro ao ler: ") + e.what(), "", "QT");
          return std::nullopt;
        }
      },
      [this, cod](std::optional<QString>& json) {
        if (json) MemoJsonBanco->setPlainText(*json);
        lbResultado->setText(json ? QString("JSON %1 carregado.").arg(cod)
                                  : QString("JSON %1 não lido: veja os logs.").arg(cod));
      });
}

// Uses the selection, not the current cell, so after CarregarGrid clears it no row counts as
// picked until the operator selects one.
int TfrmTesteJson::LinhaEscolhida() const {
  const QModelIndexList linhas = Grid1->selectionModel()->selectedRows();
  return linhas.isEmpty() ? -1 : linhas.first().row();
}

void TfrmTesteJson::Button2Click() {
  // Imports the memo's JSON as it is now, edits included, under the selected row's platform; with
  // no selected row nothing happens.
  JsonCarregado = MemoJsonBanco->toPlainText();
  const int r = LinhaEscolhida();
  if (r < 0) return;
  const auto imp = FEscolhas.ImportacaoDaLinha(Grid1->item(r, 3)->text());
  if (imp) Importar(imp->Plataforma, imp->Marcador, Button2);
}

void TfrmTesteJson::ImportarPeloBotao() {
  if (const auto imp = FEscolhas.ImportacaoDoBotao(); imp && FBotaoProprio)
    Importar(imp->Plataforma, imp->Marcador, FBotaoProprio);
}

// An exception from apagar is logged with erroLog and shown with erroTela; the completion calls
// AoMudarPedidos whether or not the delete succeeded.
void TfrmTesteJson::ApagarEmSegundoPlano(std::function<QString()> apagar, const QString& erroLog,
                                          const QString& erroTela) {
  // The worker returns what to show: what was done, or the error.
  lbResultado->setText("Apagando...");
  FCarga.Executar<QString>(
      "Teste JSON",
      [apagar = std::move(apagar), erroLog, erroTela] {
        try {
          return apagar();
        } catch (const std::exception& e) {
          GravarLogSeguro("", erroLog + e.what(), "", "QT");
          return erroTela + QString::fromUtf8(e.what());
        }
      },
      [this](QString& resultado) {
        lbResultado->setText(resultado);
        if (AoMudarPedidos) AoMudarPedidos();
      });
}

void TfrmTesteJson::btApagarPedidoSelecionadoClick() {
  const int r = LinhaEscolhida();
  if (r < 0) {
    lbResultado->setText(QString::fromUtf8("Selecione na lista o pedido a apagar."));
    return;
  }
  // Order code and platform code of the selected row.
  const QString codPedido = Grid1->item(r, 1)->text(), plataforma = Grid1->item(r, 3)->text();
  // Deleting takes the order out of the store whatever its state (a live
  // order too): asked first, naming it and its marketplace; "Não" is the default.
  const QString nome = NomePlataforma(plataforma);
  // With no Confirmar set, or a "no" answer, nothing is deleted.
  if (!Confirmar ||
      !Confirmar(QString::fromUtf8("Apagar o pedido %1 (%2) e os seus itens?\nUm pedido em andamento deixa de "
                                   "aparecer e não será mais tratado pelo integrador.")
                     .arg(codPedido, nome)))
    return;
  ApagarEmSegundoPlano(
      [codPedido, plataforma, nome, banco = &FCarga.Banco()] {
        // A false result from ApagarPedido, meaning the order was not in the tables, is reported
        // as such rather than as an error.
        return TTesteJson::ApagarPedido(codPedido, plataforma, *banco)
                   ? "Pedido " + codPedido + " (" + nome + ") apagado."
                   : "Pedido " + codPedido + " (" + nome + QString::fromUtf8(") não está nas tabelas; lista atualizada.");
      },
      "Teste JSON | Erro ao apagar: ", QString::fromUtf8("Pedido não apagado: "));
}

QString TfrmTesteJson::NomePlataforma(const QString& codigo) const {
  const QString nome = FPlataformas.Acoes(codigo).Nome;
  return nome.isEmpty() ? codigo : nome;
}

void TfrmTesteJson::btLimparTabelasPlataformasClick() {
  // A missing Confirmar or a "no" answer cancels the wipe of every platform's orders.
  if (!Confirmar || !Confirmar(QString::fromUtf8("Apagar todos os pedidos de todas as plataformas, e o arquivo de pedidos?\nOs pedidos em andamento deixam de aparecer e não serão mais tratados."))) return;
  ApagarEmSegundoPlano(
      [banco = &FCarga.Banco()] {
        // An exception from LimparPlataformas is caught by ApagarEmSegundoPlano's worker, logged
        // and shown with "Tabelas não apagadas: ".
        TTesteJson::LimparPlataformas(*banco);
        return QString("Tabelas das plataformas apagadas.");
      },
      "Teste JSON | Erro ao limpar: ",
                       "Tabelas não apagadas: ");
}
