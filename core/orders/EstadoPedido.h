#pragma once
// The owner of an order's state in the order store for what the restaurant
// and the marketplaces decide about it: each named step writes STATUS and the
// state text (STATUSIFOOD) of the order's ifoodmovimento row and closes the
// kept words (TPalavrasPendentes) that no longer apply.
//
// The program's own side of an order (trevalinpedidos, one row per order that
// needs one) keeps what a step must be able to undo (the state an order had
// before the restaurant's cancellation, until the marketplace settles it) and
// the orders no automatic road accepts (a JSON test import; an order whose
// cancellation the marketplace refused, which the operator decides on).
//
// Each step works on the connection it is given and throws TDatabaseError.
#include <QString>
#include <QStringList>
#include <QVariantMap>

class TDbConnection;
class TPalavrasPendentes;

namespace TEstadoPedido {

// Creates the program's table when it does not exist (the start-up's steps).
void CriarTabela(TDbConnection& conn);

// The marketplace took the restaurant's cancellation or refusal of the order:
// 'R' with textoEstado, from any state but finished or already cancelled. The
// state it had is kept, so that a cancellation the marketplace reports failed
// can be undone, and every kept word of the order is closed: no road sends it
// an accept or a report. True when the order was marked now.
bool CanceladoPeloRestaurante(TDbConnection& conn, TPalavrasPendentes& palavras, int codMov,
                              const QString& textoEstado);

// The restaurant's cancellations the marketplace took while the database
// refused their mark (TPalavrasPendentes::GuardarCancelamento), each written
// now as CanceladoPeloRestaurante writes it and then forgotten; one the
// database still refuses stays. Returns how many still wait.
int GravarCancelamentosGuardados(TDbConnection& conn, TPalavrasPendentes& palavras);

// The marketplace reports that the restaurant's cancellation of the order
// failed: while the order is still cancelled by that request, it gets back
// the STATUS and state text it had, and no automatic road accepts it (the
// operator decides). True when the order was restored now.
bool CancelamentoNaoRealizado(TDbConnection& conn, int codMov);

// The marketplace cancelled the order: 'R' with textoEstado (empty: the
// state text stays), from any state but finished or already cancelled; a
// staged order not imported yet closes its stage ("Cancelado pela
// plataforma"); every kept word of the order is closed. True when the order
// was marked now.
bool CanceladoPelaPlataforma(TDbConnection& conn, TPalavrasPendentes& palavras, int codMov,
                             const QString& textoEstado = QStringLiteral("CANCELLED"));

// The operator's alert when a marketplace (named as the operator knows it)
// cancelled an order: "O iFood cancelou o pedido." with the order's
// identification on the line below.
QString AvisoCanceladoPelaPlataforma(const QString& nomePlataforma, const QString& identificacao);

// ---- The order's road ---------------------------------------------------

// STATUS moves to status only from one of de (an empty text stands for
// NULL), so a cancellation that arrived meanwhile is never overwritten.
// True when it moved.
bool MudarStatusSe(TDbConnection& conn, int codMov, const QString& status, const QStringList& de);
// The operator marked the order as taken over by the restaurant system
// ('C'), whatever it was.
void MarcadoIntegrado(TDbConnection& conn, int codMov);
// The marketplace says the order was confirmed elsewhere (iFood's
// CONFIRMED): a waiting order ('P') becomes 'C' with that state text. True
// when it moved.
bool ConfirmadoNaPlataforma(TDbConnection& conn, const QString& codPedido, const QString& plataforma);
// The marketplace's last word on the order (its state text, cut to the
// column) and the event that brought it; a cancelled order keeps
// "CANCELLED" as its text.
void EventoDaPlataforma(TDbConnection& conn, const QString& codPedido, const QString& plataforma,
                        const QString& textoEstado, const QString& idEvento);
// A report the marketplace refused for good, where it says the order is
// refused: 'R'.
void RecusadoNoRelato(TDbConnection& conn, int codMov);
// The order is finished: 'F', but a cancelled order keeps its cancellation.
void Finalizado(TDbConnection& conn, int codMov);

// ---- The order's header ---------------------------------------------------

// The order was taken in over its stored row (a placeholder completed, or the
// JSON test window's re-import): the header columns of campos as the
// marketplace sent them, checked as the writer checks them
// (TOrderStore::PrepararCabecalho). True when the row changed.
bool TomadoNaEntrada(TDbConnection& conn, int codMov, const QVariantMap& campos);
// The server that takes the order over (ifoodmovimento.servidor): the
// servicostrevalin server of the order's TIPOPEDIDO, else the "ENTREGAR"
// server when not empty, else this PC's name. No order row: nothing written.
void DefinirServidor(TDbConnection& conn, int codMov);

// The order left the live table (archived, or deleted by the operator or the
// JSON test window), inside the caller's transaction: the program's side of it
// goes too. The store may give its number to a later order (the test window's
// clean-up numbers the tables anew; a server that counts on from the highest
// number after a restart does the same), which must start clean.
void Removido(TDbConnection& conn, int codMov);
// Every live order was deleted (the test window's clean-up).
void TodosRemovidos(TDbConnection& conn);

// ---- What the logs window shows of the steps ------------------------------

// "update ifoodmovimento set STATUS='<status>' where COD=<codMov>;"
QString TextoStatus(int codMov, const QString& status);
// A marketplace's header rewrite by the order's code, as the logs window
// shows it: "Update IFOODMOVIMENTO set A=:a, B=:b where CODPEDIDO=:codpedido
// and PLATAFORMA='<plataforma>';".
QString TextoCabecalho(const QStringList& colunas, const QString& plataforma);

// ---- The restaurant's own cancellation requests (the monitor's) ----------

// The marketplace took the request (by the order's code): 'CANACEITO', for
// the monitor to close.
void CancelamentoSolicitadoTomado(TDbConnection& conn, const QString& codPedido, const QString& plataforma);
// The monitor closes a request taken: 'CANACEITO' becomes 'R'. True when it
// moved.
bool CancelamentoSolicitadoConcluido(TDbConnection& conn, int codMov);
// A request never taken after its tries: 'CANSOLICITADO' becomes
// 'CANNAOREALIZADO', for the restaurant system to see.
void CancelamentoSolicitadoNaoRealizado(TDbConnection& conn, int codMov);

// ---- The staged marketplaces' stages -------------------------------------

// The order (by its code) moves to stage etapa with its text, and its JSON
// when json is not empty; only from stage somenteDaEtapa when that is over 0.
// True when it moved.
bool MudarEtapa(TDbConnection& conn, const QString& codPedido, const QString& plataforma, int etapa,
                const QString& msgEtapa, const QString& json = {}, int somenteDaEtapa = 0);
// One more automatic accept try counted (NUMTENTATIVAS).
void ContarTentativaAceite(TDbConnection& conn, const QString& codPedido, const QString& plataforma);

// No automatic road (the commit's, the regular pass, the start, kept words,
// the stage pipeline) accepts the order: a JSON test import.
void SemAceiteAutomatico(TDbConnection& conn, int codMov);

// A condition on ifoodmovimento under alias m, for queries that list the
// orders the automatic roads may take: true when the order is not one of
// SemAceiteAutomatico's.
QString CondicaoAceiteAutomatico(const QString& alias = QStringLiteral("m"));

// The column expression ('S' or null) saying whether the order of alias m is
// one of SemAceiteAutomatico's, for a select that reads the order anyway.
QString ColunaSemAceiteAutomatico(const QString& alias = QStringLiteral("m"));

}  // namespace TEstadoPedido
