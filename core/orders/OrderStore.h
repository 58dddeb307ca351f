#pragma once
// The order store: typed access to ifoodmovimento, ifooddetmovimento and
// ifoodpagamentos (and the order JSON rows), the code sets of their columns,
// and the one order writer every import uses.
//
// The writer owns the order's transaction: it writes the header, the items and
// the payments on the caller's connection in one transaction, hands that same
// connection to the helpers it calls, and on any failure rolls everything back
// and throws, so no half order is ever left behind. The caller must not have a
// transaction of its own open on that connection.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class IConnectionFactory;

class TDbConnection;

// ifoodmovimento.STATUS. A NULL status (the column default, iFood's new rows)
// is listed as pending.
namespace TStatusPedido {
inline const QString Placeholder = QStringLiteral("X");       // known from polling, data not fetched yet
inline const QString Pendente = QStringLiteral("P");          // imported, waiting for acceptance
inline const QString Aceito = QStringLiteral("A");            // accepted
inline const QString Impresso = QStringLiteral("I");          // printed by the restaurant system
inline const QString Integrado = QStringLiteral("C");         // taken over by the restaurant system
inline const QString EmTransito = QStringLiteral("T");        // dispatched
inline const QString Pronto = QStringLiteral("V");            // ready for pickup
inline const QString Finalizado = QStringLiteral("F");        // finished, about to be archived
inline const QString Rejeitado = QStringLiteral("R");         // rejected or cancelled
inline const QString CancelamentoSolicitado = QStringLiteral("CANSOLICITADO");
inline const QString CancelamentoAceito = QStringLiteral("CANACEITO");
inline const QString CancelamentoNaoRealizado = QStringLiteral("CANNAOREALIZADO");
}  // namespace TStatusPedido

// ifoodmovimento.ETAPA of the staged imports.
namespace TEtapa {
inline constexpr int Placeholder = 1;    // known from polling
inline constexpr int JsonGravado = 2;    // full JSON stored
inline constexpr int Importado = 3;      // stored as an order (or validation failed, see MSGETAPA)
inline constexpr int Validado = 4;
inline constexpr int Confirmado = 5;     // confirmed on the platform
}  // namespace TEtapa

// ifoodmovimento.TIPOATENDIMENTO.
namespace TTipoAtendimento {
inline const QString Imediato = QStringLiteral("E");        // delivery or takeout now
inline const QString Agendado = QStringLiteral("A");        // scheduled
inline const QString ComandaMesa = QStringLiteral("CM");    // comanda with table
inline const QString Comanda = QStringLiteral("C");
inline const QString Mesa = QStringLiteral("M");
inline const QString Retirada = QStringLiteral("R");        // pickup (test imports only)
}  // namespace TTipoAtendimento

// ifoodmovimento.TIPOPEDIDO texts the imports write.
namespace TTipoPedido {
inline const QString Entrega = QStringLiteral("ENTREGA");       // delivery, in one marketplace's word
inline const QString Entregar = QStringLiteral("ENTREGAR");     // delivery on other platforms
inline const QString Retirar = QStringLiteral("RETIRAR");       // takeout
inline const QString Local = QStringLiteral("LOCAL");           // eat-in or counter pickup
inline const QString Balcao = QStringLiteral("BALCAO");
inline const QString VemBuscar = QStringLiteral("VEM BUSCAR");
}  // namespace TTipoPedido

// Platform codes (column PLATAFORMA): the program's own here; the
// marketplaces declare theirs under integrations/.
namespace TPlataforma {
inline const QString Trevalin = QStringLiteral("QT");   // the program's own log rows
}  // namespace TPlataforma

// ifooddetmovimento.TIPO (the restaurant product's type, or X).
namespace TTipoItem {
inline const QString Produto = QStringLiteral("P");
inline const QString Complemento = QStringLiteral("C");   // flavour or complement, child of a product
inline const QString Adicional = QStringLiteral("D");     // additional priced into its parent
inline const QString SemProduto = QStringLiteral("X");    // no live product with that code
}  // namespace TTipoItem

// ---------------------------------------------------------------------------
// Typed rows. Every struct also keeps the whole row by upper-case column name.

struct TPedidoCabecalho {
  int Cod = 0;
  QString CodPedido, CodPedidoCurto, Plataforma;
  QString Status;  // empty for NULL
  bool StatusNulo = false;
  QString StatusIfood, TipoAtendimento, TipoPedido, Entregar;
  QDateTime DataHoraPedido, DataHoraEntrega;
  double Produtos = 0, Servico = 0, Desconto = 0, Taxas = 0, Valor = 0, ValorPago = 0, Troco = 0;
  QString Obs, Ddd, Fone, NDoc, CodCliIfood, Cliente, Email, ClienteNovo;
  QString End, Num, Compl, Bairro, Cidade, Uf, Cep, Referencia, Latitude, Longitude;
  QString IdPedido, IdEventoPlataforma;
  int IdPedidoTmp = 0;
  int Etapa = 0, NumTentativas = 0;
  QString MsgEtapa;
  QVariantMap Campos;
};

struct TPedidoItem {
  int Cod = 0, CodItem = 0, CodMov = 0, CodCardapio = 0, CodPai = 0;
  QString Nome, Obs, Ifood, Tipo, Plataforma, ProdModo, CalcPrecoProd, IdItemPlataforma;
  double Valor = 0, Quant = 0;
  QVariantMap Campos;
};

struct TPedidoPagamento {
  int Cod = 0, CodMov = 0;
  QString Nome, Code, Prepago, CodPagVorsel, Plataforma, Tipo, Bandeira;
  double Valor = 0, ValorPago = 0, Troco = 0;
  QVariantMap Campos;
};

namespace TOrderStore {

// The header of ifoodmovimento.COD = codMov, or none.
std::optional<TPedidoCabecalho> LerPedido(TDbConnection& conn, int codMov);
// The order's items in COD order (parents before their children).
std::vector<TPedidoItem> LerItens(TDbConnection& conn, int codMov);
// The order's payments in COD order.
std::vector<TPedidoPagamento> LerPagamentos(TDbConnection& conn, int codMov);

// Sets STATUS of one order only while it is still in one of the states `de`
// (an empty text stands for NULL) and returns whether it changed. Code that
// moves an order on passes the state it read, so a cancellation stored
// meanwhile is never overwritten.
bool AtualizarStatusSe(TDbConnection& conn, int codMov, const QString& status, const QStringList& de);
// STATUS values of an order that was cancelled or refused (or whose
// cancellation the restaurant asked for): nothing moves it on from these.
bool StatusCancelado(const QString& status);
// An order id longer than ifoodmovimento.CODPEDIDO can never be stored:
// TPedidoIncompleto (Definitivo) naming its length.
void ExigirCodigoPedido(TDbConnection& conn, const QString& codPedido);
// Sets one column of existing rows of an item or payment table, each row named by its
// COD, in one statement that reaches every row through its primary key
// (never a scan, so it locks no other order's rows). The rows must exist.
void AtualizarPorCod(TDbConnection& conn, const QString& tabela, const QString& coluna,
                     const std::vector<std::pair<int, QVariant>>& valores);
// The COD of every row of order codMov in an item or payment table (live or
// archived), by a plain read that locks nothing.
QVariantList CodsDoPedido(TDbConnection& conn, const QString& tabela, int codMov);
// Deletes the rows of a live order table named by COD, each reached through
// its primary key (locks no other order's rows).
void ApagarPorCod(TDbConnection& conn, const QString& tabela, const QVariantList& cods);
// Sets VALOR of each item of the order that is priced by its flavours
// (PRODMODO 'M' or 'S' with CALCPRECOPROD 'S') to the sum of its flavour
// children's VALOR (TIPO 'C'); an item without flavours keeps its value.
void SomarOpcoesNosPais(TDbConnection& conn, int codMov);

// Column names the store accepts per table (upper case). A name outside these
// cannot reach a statement.

// Header columns as one statement writes them: each name checked against
// ifoodmovimento's column set and quoted, with its bound parameter and its
// value cut to the column. An unknown name, or COD, CODPEDIDO or PLATAFORMA
// (the writer's own), throws TError.
struct TColunasGravadas {
  QStringList Nomes;       // `NAME`
  QStringList Parametros;  // :c0, :c1 ...
  QVariantMap Valores;
};
TColunasGravadas PrepararCabecalho(TDbConnection& conn, const QVariantMap& campos);

// Row conversion, for code that runs its own SELECT * on these tables.
TPedidoCabecalho CabecalhoDe(const QVariantMap& row);
TPedidoItem ItemDe(const QVariantMap& row);
TPedidoPagamento PagamentoDe(const QVariantMap& row);

}  // namespace TOrderStore

// ---------------------------------------------------------------------------
// The order writer.

struct TOrderItem {                 // one ifooddetmovimento row
  QVariantMap Campos;               // column -> value (NOME, VALOR, QUANT, CODCARDAPIO, OBS, IFOOD, TIPO, ...)
  std::vector<TOrderItem> Filhos;   // options/flavours: CODPAI = this row's COD (filled by the writer)
  bool Desconto = false;            // a discount line: its VALOR may be below zero
};                                  // CODMOV, CODITEM (running 1..n over the order) and CODPAI come from the writer

namespace TOrderStore {
// The same rule as SomarOpcoesNosPais(conn, codMov) on rows not yet written.
void SomarOpcoesNosPais(std::vector<TOrderItem>& itens);
}  // namespace TOrderStore

// How GravarPedido treats an order that is stored already.
enum class TModoGravacao {
  // Intake from a marketplace: the order is inserted when absent, a
  // placeholder row (STATUS 'X') is completed once, and an order stored in any
  // other state (or archived) is left exactly as it is: nothing is written and
  // the result says Novo=false. Sound, card, balloon and automatic acceptance
  // follow only Novo=true.
  Entrada,
  // An explicit re-import asked for by the operator (the JSON test window's
  // markers): the header is updated and the items and payments replaced.
  Reimportar,
};

struct TOrderData {
  QVariantMap Cabecalho;                // ifoodmovimento columns to set (not COD/CODPEDIDO/PLATAFORMA)
  std::vector<TOrderItem> Itens;
  std::vector<QVariantMap> Pagamentos;  // ifoodpagamentos columns (CODMOV filled by the writer)
  TModoGravacao Modo = TModoGravacao::Entrada;
  bool SemPagamentos = false;           // the marketplace's import writes no payment rows
  int ItensRecebidos = -1;              // items the marketplace sent (-1: the rows built count)
  bool ValidacaoPropria = false;        // the stage pipeline checks items and payments itself after writing
  // The flavour products that count in the pricing (CalcularValorSabores),
  // from the order's one product read: the integers their codes are written
  // as. Absent: the pricing asks the catalogue itself.
  std::optional<QSet<QString>> SaboresQueContam;
};

struct TGravacaoResultado {
  int CodMov = 0;        // 0 when the order is only in the archive
  bool Novo = false;     // this call wrote the order for the first time (inserted it or completed its placeholder)
  bool Arquivado = false;  // the order is in ifoodmovimentoam already (intake writes nothing)
};

class TOrderWriter {
public:
  // The caller's connection; the writer never opens another.
  explicit TOrderWriter(TDbConnection& conn);

  // The ifoodmovimento COD of (codPedido, plataforma); 0 when none. An empty
  // plataforma matches any platform.
  int BuscarCodMov(const QString& codPedido, const QString& plataforma);

  // In one transaction: holds a per-(platform, order) lock so two runs for the
  // same order cannot interleave (also across two programs on one database),
  // decides by data.Modo whether to write (see TModoGravacao), inserts or
  // completes the header (CODPEDIDO, PLATAFORMA and the Cabecalho values),
  // writes the items (parents before children) and the payments, calls
  // depois(conn, codMov) inside the same transaction, and commits. When the
  // mode says the stored order stays as it is, nothing is written, depois is
  // not called and Novo is false. Any failure (a statement, an unknown column,
  // an exception from depois) rolls everything back and throws TError /
  // TDatabaseError. An id longer than CODPEDIDO is refused for good before
  // anything is written (TPedidoIncompleto, Definitivo). A marketplace's
  // intake passes its order through TVerificacaoPedido::Exigir first. A
  // transaction the server rolled back for a deadlock or a lock wait time-out
  // is logged and run again (depois included), up to three runs in all. Texts
  // longer than their column (TEXT columns by their bytes) are cut to fit on
  // whole characters.
  TGravacaoResultado GravarPedido(const QString& codPedido, const QString& plataforma, const TOrderData& data,
                                  const std::function<void(TDbConnection&, int codMov)>& depois = {});

  // First sight of an order (a placeholder before its download): inserts only
  // the header (CODPEDIDO, PLATAFORMA and campos) when no row of
  // (codPedido, plataforma) exists live or archived, under the same lock.
  // Returns its COD and whether it was inserted now (Arquivado: only in the
  // archive, nothing inserted).
  TGravacaoResultado InserirSeNovo(const QString& codPedido, const QString& plataforma, const QVariantMap& campos);

  // Seconds GravarPedido/InserirSeNovo wait for another run of the same order.
  int TempoEsperaTrava = 10;

  // Transactions GravarPedido ran again after the server rolled them back
  // for a deadlock or a lock wait time-out (each one is logged), since start.
  static int TransacoesRepetidas();

private:
  TGravacaoResultado GravarUmaVez(const QString& codPedido, const QString& plataforma, const TOrderData& data,
                                  const std::function<void(TDbConnection&, int codMov)>& depois);
  TDbConnection& FConn;
};

// The order's code as the operator knows it: its short code, the
// marketplace's code when it has none (either trimmed).
QString CodigoPedidoVisivel(const QString& codPedidoCurto, const QString& codPedido);
// "Pedido " + that code + " - " + the customer (left out when empty).
QString IdentificacaoPedido(const QString& codPedidoCurto, const QString& codPedido, const QString& cliente);
// The same for a stored order, by its marketplace code and platform (the
// first row) or by its COD; the marketplace code alone (or empty text, by
// COD) when the store cannot tell more. Never throws.
QString IdentificacaoPedidoArmazenado(IConnectionFactory& banco, const QString& codPedido, const QString& plataforma);
QString IdentificacaoPedidoArmazenado(IConnectionFactory& banco, int codMov);
// The same on the caller's connection.
QString IdentificacaoPedidoArmazenado(TDbConnection& conn, int codMov);
