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
