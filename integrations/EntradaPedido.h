#pragma once
// The road every order takes in: fetch, store of its JSON, the order check,
// the rows, the one writer transaction and the announcement. Each marketplace
// declares its own part (TPassosEntrada); the road returns what happened to
// the order (TResultadoEntrada) and keeps nothing for a caller to read back.
#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/app/WindowServices.h"
#include "core/orders/OrderStore.h"

struct TAppContext;
class TEsperaFalhas;
class TDbConnection;
struct THttpResponse;
class TPedidoIncompleto;
class TDatabaseError;
class IConnectionFactory;

// What happened to one order.
enum class TDesfecho {
  Novo,        // written now: announced
  Conhecido,   // stored before (another run or another copy took it in)
  Arquivado,   // only in the archive: nothing written
  Ignorado,    // the marketplace's status says it is not taken in: nothing written
  Recusado,    // not stored (broken, not for this store, not fetched): Erro says why
  Descartado,  // refused for good: the marketplace's event is acknowledged
  ErroBanco,   // not stored: the order store failed (Erro says why)
};

struct TResultadoEntrada {
  TDesfecho Valor = TDesfecho::Recusado;
  int CodMov = 0;
  QString TipoAtendimento;
  QString Erro;             // why it was not stored
  bool SemServidor = false; // ErroBanco: the database server could not be reached

  TDesfecho Desfecho() const { return Valor; }
  // The order is stored (now, before, or only in the archive).
  bool Ok() const {
    return Valor == TDesfecho::Novo || Valor == TDesfecho::Conhecido || Valor == TDesfecho::Arquivado;
  }
  bool Novo() const { return Valor == TDesfecho::Novo; }
  bool Arquivado() const { return Valor == TDesfecho::Arquivado; }
  bool Ignorado() const { return Valor == TDesfecho::Ignorado; }
  bool Descartado() const { return Valor == TDesfecho::Descartado; }
  bool ErroBanco() const { return Valor == TDesfecho::ErroBanco; }

  // Not stored, for why.
  static TResultadoEntrada Falha(const QString& erro, TDesfecho desfecho = TDesfecho::Recusado) {
    TResultadoEntrada r;
    r.Valor = desfecho;
    r.Erro = erro;
    return r;
  }
};

// How an order comes in: from a listing or an event (announced whole), handed
// in directly (its card only), or the JSON test window (re-imported, its card
// only, no JSON row).
enum class TModoEntrada { Listagem, Direta, Teste };

// How a new order is shown.
struct TAnuncio {
  QString Titulo;              // the tray balloon's title
  bool Cartao = true;          // the card (or the list switched to its group)
  QString TipoAtendimento = QStringLiteral("E");
  bool ListaSeNaoImediato = false;  // an order not for now switches the list to deliveries instead of its card
  bool AvisoAgendamento = false;  // ... and shows the scheduled-orders callout
  bool Aceitar = true;         // accepted when Setup.ini GERAL ACEITARPEDIDOAUTO is "S"
  bool Som = true;
  bool Balao = true;
};

// The one announcement of a newly stored order (only after its commit): the
// card, the automatic acceptance, the order sound (the window plays it when
// the order alarm is on) and the tray balloon, in that order, each as anuncio
// says.
// conn: the announcing step's connection, which names the order (else one
// of ctx's).
void AlertaPedidoNovo(TAppContext& ctx, int codMov, const TAnuncio& anuncio, TDbConnection* conn = nullptr);
// An order the database refused while it answers (a full table or disk, a
// right it lacks) is told to the operator, naming it and its marketplace, at
// most once an hour per order: it is tried again on a later pass, but a
// marketplace cancels an order not accepted in time. The server away (the
// outage has its own row) and a lock that waited too long or a deadlock (only
// retried) tell nothing.
void AvisarPedidoNaoGravado(TAppContext& ctx, const QString& plataforma, const QString& id, const TDatabaseError& e);
// The automatic accept every intake hands its newly stored orders to: with
// Setup.ini GERAL ACEITARPEDIDOAUTO "S", each of cods goes to the accept. An
// intake that reads several events before accepting (iFood's poll) passes its
// connection: an order an event of the same poll cancelled is left out, with
// no word to the operator.
void AceitarNovosAutomaticamente(TAppContext& ctx, const std::vector<int>& cods, TDbConnection* conn = nullptr);
// The tray balloon of new orders (ifoodmovimento.COD) under titulo, naming
// them (read on conn when given).
void BalaoPedidoNovo(TAppContext& ctx, const QString& titulo, const std::vector<int>& cods,
                     TDbConnection* conn = nullptr);

// Takes in each id of ids that conhecidos lacks, in order, through entrar,
// which fetches, stores and announces one order and returns what happened.
// An error in one order is logged and the next one goes on. With espera (the
// back-off of the orders whose download failed, which entrar keeps), the
// orders still waiting are left for a later poll and those whose wait is over
// go after the others. Returns the results in the order taken.
std::vector<TResultadoEntrada> TomarPedidosNovos(const QStringList& ids, const QSet<QString>& conhecidos,
                                                 const QString& plataforma,
                                                 const std::function<TResultadoEntrada(const QString& id)>& entrar,
                                                 const TEsperaFalhas* espera = nullptr);

// How one marketplace's order fetch is checked and kept.
struct TBuscaPedido {
  QString CaminhoId;      // the order's id in the reply ("id", "data.id", ...)
  bool AparaId = false;   // blanks around the reply's id do not count
  QString Erro;           // the log text before ": <why>" ("Obter o pedido | erro")
  QString Plataforma;
  bool Formatar = false;  // the JSON file holds the reply indented
};

// The reply to fetching order codPedido counts only with status 200 and as a
// JSON object whose member CaminhoId is codPedido; otherwise it logs
// "<Erro>: <DescricaoErro>" (the reply's status as code) or "<Erro>: a resposta
// não traz o pedido <codPedido>" (code "200") and gives false. A reply that
// counts goes to the order's JSON file; a file that cannot be written is
// logged and the reply still counts.
bool PedidoBuscado(const THttpResponse& resp, const QString& codPedido, const TBuscaPedido& busca);

// Whether any row of an order (children included) carries a CALCPRECOPROD
// value. Only such rows are written by AtualizarPrecoPais,
// CalcularValorComposicao and the like, so an order without one skips them.
bool TemPrecoCalculado(const std::vector<TOrderItem>& itens);

// A parent row priced by its complements (PRODMODO 'M' or 'S' with
// CALCPRECOPROD 'S') takes the sum of its TIPO 'C' children. One statement on
// the caller's connection (inside the order's transaction).
void AtualizarPrecoPais(TDbConnection& conn, int codMov);

// The steps every listing marketplace takes inside the order's transaction:
// the server that took the order in, parent prices and the composition value
// where a row asks for them, and (but in the test window) the JSON row.
void PassosDepoisDeGravar(TDbConnection& c, int codMov, bool precoCalculado, const QString& json, const QString& id,
                          const QString& plataforma, bool guardarJson);

// The order check and the one writer transaction every marketplace's intake
// goes through: dados must pass TVerificacaoPedido::Exigir (a broken order
// throws TPedidoIncompleto before anything is written; an order that declares
// ValidacaoPropria is checked for items and payments by its stages), then it
// is written with depois inside the transaction (the listing marketplaces pass
// PassosDepoisDeGravar). Returns Novo, Conhecido or Arquivado with the COD and
// the header's TIPOATENDIMENTO; a database failure throws.
TResultadoEntrada GravarNaEntrada(TDbConnection& conn, const QString& id, const QString& plataforma,
                                  const TOrderData& dados,
                                  const std::function<void(TDbConnection& c, int codMov)>& depois);

// Why a built order cannot be taken in: nothing, a refusal of the order as it
// came, or an order without items (a broken order, reported as the order
// check reports one).
struct TErroPedido {
  enum class TTipo { Nenhum, Recusa, SemItens };
  TTipo Tipo = TTipo::Nenhum;
  QString Texto;

  static TErroPedido Recusa(const QString& texto) { return {TTipo::Recusa, texto}; }
  static TErroPedido SemItens(const QString& texto) { return {TTipo::SemItens, texto}; }
  bool Vazio() const { return Tipo == TTipo::Nenhum; }
};

// An order's first sight, before its whole order is taken in: its header row
// alone (CODPEDIDO, PLATAFORMA and campos) written by the one writer when no
// row of the order is stored, live or archived, under the order's lock.
// Returns its COD and whether it was inserted now (Arquivado: only in the
// archive, nothing inserted). A code that cannot be stored throws
// TPedidoIncompleto; a database failure throws.
TGravacaoResultado GravarMarcadorNaEntrada(TDbConnection& conn, const QString& id, const QString& plataforma,
                                           const QVariantMap& campos);

// An order as a marketplace's row builder hands it to the road.
struct TPedidoMontado {
  TOrderData Dados;
  QString Id;
  QString Status;           // the marketplace's status (for the log of an ignored order)
  TErroPedido Erro;         // not empty: the order cannot be imported
  bool Ignorado = false;    // its status says it is not taken in: nothing to write
  QStringList LinhasMemo;   // more lines for the marketplace's JSON memo
};

// One marketplace's part of the road of an order: what it declares (the
// fields) and the steps an order passes through, in the order the road takes
// them. Each step's default is the road's own behaviour; a marketplace's
// intake is a class overriding the steps it changes.
//
//   Ler -> (Pedido) -> Id -> Montar -> [Ignorar] -> AntesDeGravar ->
//   the one writer transaction with DepoisDeGravar inside -> AposCommit ->
//   Concluir (by default the announcement: AnuncioDe, JaGravadoNoTeste);
//   a refusal: AposRecusa; a failure: Falhou (under ErroPrefixo).
class TPassosEntrada {
public:
  virtual ~TPassosEntrada() = default;

  QString Plataforma;
  QString Rotina;   // the log rows' "Erro (<Rotina>): Pedido <id>: "
  TCanalMemo MemoJson = TCanalMemo::MemoLogs; // the logs window memo of the order's first item
  TCanalMemo MemoLog = TCanalMemo::MemoLogs;  // ... and of "Pedido <id> não importado"
  QString Nome;     // the marketplace as the memo lines name it ("(Amo Delivery)")
  TAnuncio Anuncio;
  // The refusal of a text that is no JSON object.
  QString JsonInvalido = QStringLiteral("JSON do pedido inválido");
  // The connection is opened once the order's id is read: a failure to open
  // it names the order, and a text that is no order never reaches the database.
  bool ConexaoAposId = false;
  // A refused order writes "<Nome> - Pedido <id> não importado: <why>" to MemoLog.
  bool MemoNaoImportado = true;
  // A database failure returns ErroBanco (false: Recusado).
  bool FalhaBancoErroBanco = true;
  // The id the log rows name until the order's own is read, when none is expected.
  QString IdAntesDeLer;
  // An order refused for good returns Descartado (false: Recusado).
  bool DefinitivoDescartado = false;
  // The name a refused order is reported under (empty: the registry's).
  QString NomeRecusa;

  // The order's object read from the fetched text, on the road's connection
  // conn (null when it is opened only after the id, ConexaoAposId; default:
  // the text's JSON object, JsonInvalido when it is none, through Pedido). A
  // marketplace that fetches the order there itself throws THttpError,
  // logged as "Erro (<Rotina>): <why>" under the reply's status.
  virtual QJsonObject Ler(TDbConnection* conn, const QByteArray& texto, TModoEntrada modo) const;
  // The order's object in the fetched text (default: the text's object);
  // throws TError when there is none.
  virtual QJsonObject Pedido(const QJsonObject& raiz) const;
  // The order's id as the JSON gives it (before its rows are built).
  virtual QString Id(const QJsonObject& pedido) const = 0;
  // The rows of the order; its products read on conn.
  virtual TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& pedido) const = 0;
  // An order its status leaves out: what the marketplace does with it
  // (default: nothing).
  virtual void Ignorar(TDbConnection& conn, const TPedidoMontado& p, TModoEntrada modo) const;
  // Just before the order's write (default: its first item's name and
  // LinhasMemo to MemoJson, when a window is told).
  virtual void AntesDeGravar(TAppContext* ctx, const TPedidoMontado& p, TModoEntrada modo) const;
  // Inside the order's transaction (default: PassosDepoisDeGravar with the
  // order's text, texto).
  virtual void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada modo,
                              const QByteArray& texto) const;
  // After the order's commit, before its conclusion; may set what res
  // carries back (default: nothing).
  virtual void AposCommit(TResultadoEntrada& res, const TPedidoMontado& p, TModoEntrada modo) const;
  // What follows the commit, on the order's connection (default: the road's
  // announcement when a window is told; a marketplace may move a stage, or
  // validate and announce the order itself).
  virtual void Concluir(TAppContext* ctx, TDbConnection& conn, const QJsonObject& pedido, const TPedidoMontado& p,
                        const TResultadoEntrada& res, TModoEntrada modo) const;
  // The announcement of a new order (default: Anuncio under the order's
  // TIPOATENDIMENTO, accepted, sounded and shown in a balloon only from a listing).
  virtual TAnuncio AnuncioDe(const TResultadoEntrada& res, TModoEntrada modo) const;
  // What the JSON test window does with an order stored before (default: its
  // card in the list is edited).
  virtual void JaGravadoNoTeste(TAppContext& ctx, const TResultadoEntrada& res) const;
  // The log rows' text before the reason an order was not stored (default
  // "Erro (<Rotina>): Pedido <id>: ").
  virtual QString ErroPrefixo(const QString& id) const;
  // After a refused order is reported (its id as far as it was read; default: nothing).
  virtual void AposRecusa(const QString& id, const TPedidoIncompleto& e) const;
  // A database or other failure (its message and code; default: a log row
  // "<prefixo><erro>" under codigo).
  virtual void Falhou(const QString& id, const QString& prefixo, const QString& erro, const QString& codigo) const;
};

// One order from its JSON text along the road: checked, built, written in one
// transaction with its after-write steps, announced as modo says. idEsperado
// (a fetched order) must be the order the text holds. Every failure is logged
// and returned, never thrown. On conexao when given (else one of the context's).
TResultadoEntrada EntrarPedido(TAppContext& ctx, const TPassosEntrada& passos, const QByteArray& texto,
                               TModoEntrada modo, const QString& idEsperado = {}, TDbConnection* conexao = nullptr);

// The same for an order the marketplace hands over as its JSON object (one
// of several orders in one reply): Pedido is not applied; id, when given, is
// the order's id; on conexao when given (else one of the context's).
TResultadoEntrada EntrarPedidoJson(TAppContext& ctx, const TPassosEntrada& passos, const QJsonObject& pedido,
                                   TModoEntrada modo, const QString& id = {}, TDbConnection* conexao = nullptr);

// The road of an order taken in where no window is told (no memo line, no
// question, no announcement): the database through banco alone.
TResultadoEntrada EntrarPedidoSemJanela(IConnectionFactory& banco, const TPassosEntrada& passos,
                                        const QByteArray& texto, TModoEntrada modo);

// An order handed in directly (JSON its text) or, with JSON "TESTE", the JSON
// test window's jsonCarregado, along the road.
TResultadoEntrada EntrarPedidoDoTexto(TAppContext& ctx, const TPassosEntrada& passos, const QString& JSON,
                                      const QString& jsonCarregado);

// The new orders of a listing (the ids that conhecidos lacks, as
// TomarPedidosNovos takes them, with espera's back-off) each fetched with
// buscar and taken in along the road as the listed order it must be.
void EntrarPedidosListados(TAppContext& ctx, const TPassosEntrada& passos, const QStringList& ids,
                           const QSet<QString>& conhecidos,
                           const std::function<bool(const QString& id, QByteArray* json)>& buscar,
                           TEsperaFalhas& espera);

// A listed order fetched with buscar (its text, or false after logging why)
// and taken in by entrar. A failed download waits its back-off in espera;
// with esperaAposFalha an order downloaded whole that could not be stored
// waits too (the marketplaces that keep a placeholder for it).
TResultadoEntrada BaixarEEntrar(const QString& id, const std::function<bool(const QString& id, QByteArray* json)>& buscar,
                                const std::function<TResultadoEntrada(const QByteArray& json)>& entrar,
                                TEsperaFalhas& espera, bool esperaAposFalha = false);
