/*
 * Builds three auxiliary dialogs. The item check lists an order's items that have no product on
 * the left and the restaurant's products matching a search on the right. Both lists are read
 * through FCarga: the first lambda runs on a worker with a database connection, and the second
 * receives the result on the window. A double-click on the right writes the chosen product to the
 * item picked on the left, updates that row's code role and reports through MostrarMensagem. The
 * waiting notice refills its icon and text each time it is shown, and the chat only lays out its
 * controls and wires its button.
 */
#include "ui/JanelasAuxiliares.h"
#include "ui/PosicaoJanela.h"

#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "core/models/ProdutosPedido.h"
#include "ui/DialogoPadrao.h"
#include "ui/Mensagens.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Row height in pixels, given to every list item through its size hint.
constexpr int kAlturaItem = 48;
// kPapelCodigo holds the product code on both lists; on the left it is overwritten after a
// successful assignment. kPapelTexto is what a left-list click shows, and kPapelCod is the row key
// passed to DefinirProduto.
constexpr int kPapelCodigo = Qt::UserRole;        // CODCARDAPIO / CODPERS (the item's tag)
constexpr int kPapelTexto = Qt::UserRole + 1;     // IDITEMPLATAFORMA (the tag text)
constexpr int kPapelCod = Qt::UserRole + 2;       // ifooddetmovimento.COD

const char* kEstilo =
    "QDialog{background:#ffffff;} #rcCabecalho{background:#2b3a55;} #lbCabecalho{color:white;font-size:15px;"
    "font-weight:bold;} QPushButton{min-height:32px;padding:0 18px;border-radius:4px;color:white;background:#2b3a55;}"
    "#btCancelar{background:#d9534f;} #btSalvar{background:#35bd27;} QLineEdit{min-height:28px;}";

}  // namespace

TfrmConferenciaItens::TfrmConferenciaItens(IConnectionFactory& banco, QWidget* parent)
    : QDialog(parent), FCarga(this, banco) {
  setObjectName("frmConferenciaItens");
  setWindowTitle("Checagem de Itens");
  resize(640, 497);
  setStyleSheet(kEstilo);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(CabecalhoDialogo(this, "Itens não localizados"));

  auto* listas = new QHBoxLayout();
  listas->setContentsMargins(12, 8, 12, 8);
  ListItensTrevalin = new QListWidget(this);
  ListItensTrevalin->setObjectName("ListItensTrevalin");
  listas->addWidget(ListItensTrevalin, 1);
  auto* direita = new QVBoxLayout();
  edBuscaItens = new QLineEdit(this);
  edBuscaItens->setObjectName("edBuscaItens");
  edBuscaItens->setPlaceholderText("Buscar produtos no Vorsel");
  direita->addWidget(edBuscaItens);
  ListItensVorsel = new QListWidget(this);
  ListItensVorsel->setObjectName("ListItensVorsel");
  ListItensVorsel->setIconSize(QSize(40, 40));
  direita->addWidget(ListItensVorsel, 1);
  listas->addLayout(direita, 1);
  layout->addLayout(listas, 1);

  layout->addLayout(BotoesCancelarSalvar(this, 12, btCancelar, btSalvar));

  // The default operator message is an information box titled with the window title; tests assign
  // their own.
  MostrarMensagem = [this](const QString& m) { MensagemInformacao(this, windowTitle(), m); };
  // Every edit of the search text starts a new search, so fast typing starts several;
  // CarregaItensVorsel keeps only the newest result.
  connect(edBuscaItens, &QLineEdit::textChanged, this, [this] { edBuscaItensChangeTracking(); });
  connect(ListItensTrevalin, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* i) { ListItensTrevalinItemClick(i); });
  connect(ListItensVorsel, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* i) { ListItensVorselDblClick(i); });
}

namespace {

struct TItemLista {
  QString Nome;
  QVariant Codigo;
  QVariant Texto;
  QVariant Cod;
  QByteArray Foto;
};

// Creates the row already inside lista with its name, height and product code. The tooltip numbers
// rows from 1 because callers pre-increment n. Callers add their own list's roles on the returned
// item.
QListWidgetItem* NovoItem(const TItemLista& i, int n, QListWidget* lista) {
  auto* item = new QListWidgetItem(i.Nome, lista);
  item->setSizeHint(QSize(0, kAlturaItem));
  item->setData(kPapelCodigo, i.Codigo);
  item->setToolTip("item " + QString::number(n));
  return item;
}

}  // namespace

void TfrmConferenciaItens::VerificarItens(int codMov) {
  // Emptied at once so the previous order's items are not shown while this one is read.
  ListItensTrevalin->clear();
  FCarga.Ler<std::vector<TItemLista>>(
      "VerificarItens",
      [codMov](TDbConnection& conn) {
        std::vector<TItemLista> itens;
        // Each item without a product becomes a row carrying its menu code, its platform id text
        // and its COD, with no photo.
        for (const TItemSemProduto& i : TProdutosPedido::ItensSemProduto(conn, codMov))
          itens.push_back({i.Nome, i.CodCardapio, i.IdItem, i.Cod, {}});
        return itens;
      },
      [this](std::vector<TItemLista>& itens) {
        // Cleared again when the result arrives, so a result replaces the list instead of adding
        // to rows left by another call.
        ListItensTrevalin->clear();
        int n = 0;
        for (const TItemLista& i : itens) {
          QListWidgetItem* item = NovoItem(i, ++n, ListItensTrevalin);
          item->setData(kPapelCod, i.Cod);
          item->setData(kPapelTexto, i.Texto);
        }
      });
}

void TfrmConferenciaItens::CarregaItensVorsel(const QString& busca) {
  // Searches typed one after the other may end in any order: only the last one fills the list.
  const int busca_n = ++FBuscaAtual;
  FCarga.Ler<std::vector<TItemLista>>(
      "CarregaItensVorsel",
      [busca](TDbConnection& conn) {
        std::vector<TItemLista> itens;
        for (const TProdutoCardapio& p : TProdutosPedido::BuscarProdutos(conn, busca))
          itens.push_back({p.Nome, p.CodPers, {}, {}, p.Imagem});
        return itens;
      },
      [this, busca_n](std::vector<TItemLista>& itens) {
        // For example, typing "a" then "ab" gives busca_n 1 and 2. If the first search ends last,
        // FBuscaAtual is already 2 and its rows are dropped. Until the newest result arrives, the
        // older rows stay shown.
        if (busca_n != FBuscaAtual) return;
        ListItensVorsel->clear();
        int n = 0;
        for (const TItemLista& i : itens) {
          QListWidgetItem* item = NovoItem(i, ++n, ListItensVorsel);
          QPixmap foto;
          // A product gets an icon only when it has photo bytes that QPixmap can decode; otherwise
          // the row shows just its name.
          if (!i.Foto.isEmpty() && foto.loadFromData(i.Foto)) item->setIcon(QIcon(foto));
        }
      });
}

void TfrmConferenciaItens::edBuscaItensChangeTracking() { CarregaItensVorsel(edBuscaItens->text()); }

void TfrmConferenciaItens::ListItensTrevalinItemClick(QListWidgetItem* item) {
  if (item && MostrarMensagem) MostrarMensagem(item->data(kPapelTexto).toString());
}

void TfrmConferenciaItens::ListItensVorselDblClick(QListWidgetItem* item) {
  QListWidgetItem* alvo = ListItensTrevalin->currentItem();
  // A double-clicked product and a current left-list item are both needed; if either is missing,
  // nothing is written or shown.
  if (!item || !alvo) return;
  const QString codigoTexto = item->data(kPapelCodigo).toString();
  // QString::toInt gives 0 for a code that is not a number.
  const int codigo = codigoTexto.toInt();
  const int cod = alvo->data(kPapelCod).toInt();
  // The worker returns the error text (empty when the product was written).
  FCarga.Ler<QString>(
      "ListItensVorselDblClick",
      [codigo, cod](TDbConnection& conn) {
        // Any std::exception from the write is logged here on the worker and turned into the error
        // text, so the window's callback only receives a string.
        try {
          TProdutosPedido::DefinirProduto(conn, cod, codigo);
          return QString();
        } catch (const std::exception& e) {
          GravarLogSeguro("", QString("Erro (ListItensVorselDblClick): ") + e.what(), "", "QT");
          return QString("Erro ao gravar o produto: ") + e.what();
        }
      },
      [this, codigoTexto, codigo, cod](QString& erro) {
        if (erro.isEmpty()) {
          // On success, every left row with the same COD takes the new product code, not only the
          // current item.
          for (int i = 0; i < ListItensTrevalin->count(); ++i)
            if (ListItensTrevalin->item(i)->data(kPapelCod).toInt() == cod)
              ListItensTrevalin->item(i)->setData(kPapelCodigo, codigo);
        }
        // Success shows the assigned product code as text; failure shows the error.
        if (MostrarMensagem) MostrarMensagem(erro.isEmpty() ? codigoTexto : erro);
      });
}

TfrmAguarde::TfrmAguarde(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAguarde");
  setWindowTitle("Aguarde...");
  setFixedSize(610, 275);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  SemMaximizar(this);
  setStyleSheet(kEstilo);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(CabecalhoDialogo(this, "ATENÇÃO"));
  auto* corpo = new QHBoxLayout();
  corpo->setContentsMargins(24, 12, 24, 12);
  ImgDialogIcon = new QLabel(this);
  ImgDialogIcon->setObjectName("ImgDialogIcon");
  corpo->addWidget(ImgDialogIcon);
  lbMensagem = new QLabel(this);
  lbMensagem->setObjectName("lbMensagem");
  lbMensagem->setWordWrap(true);
  lbMensagem->setStyleSheet("font-size:16px;");
  corpo->addWidget(lbMensagem, 1);
  layout->addLayout(corpo, 1);
}

void TfrmAguarde::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Runs after the base show handling, so FormShow refills the notice each time it appears.
  FormShow();
}

void TfrmAguarde::FormShow() {
  // The icon and text are set on every show, replacing whatever lbMensagem held before.
  ImgDialogIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64));
  lbMensagem->setText("Conexão com o banco de dados do Vorsel foi perdida...\nTentando reconecta!");
}

TfrmChat::TfrmChat(QWidget* parent) : QDialog(parent) {
  setObjectName("frmChat");
  setWindowTitle("Chat");
  resize(640, 634);
  auto* layout = new QVBoxLayout(this);
  Navegador = new QTextBrowser(this);
  Navegador->setObjectName("Navegador");
  layout->addWidget(Navegador, 1);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setMaximumHeight(120);
  layout->addWidget(Memo);
  bt = new QPushButton("Enviar", this);
  bt->setObjectName("bt");
  layout->addWidget(bt);
  connect(bt, &QPushButton::clicked, this, [this] { btClick(); });
}
