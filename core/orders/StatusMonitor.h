#pragma once
// The order status monitor: follows the restaurant system's progress on the
// orders it took (movimento) and reports it to each marketplace with its own
// words, keeps the order store's STATUS in step, sends the cancellation
// requests that the restaurant raised (where the marketplace takes them), and moves closed orders
// into the archive.
//
// One pass, five steps, each over all of its rows in COD order:
//   1. printed orders (STATUS 'I') become 'C';
//   2. the restaurant's cancellation requests (CANSOLICITADO / CANACEITO);
//   3. orders sent out (movimento STATUS 'T', STATUSIFOOD 'I');
//   4. orders ready for pickup (movimento STATUS 'P', STATUSIFOOD 'V');
//   5. closed delivery and scheduled orders: reported finished, set 'F' and
//      archived only once the marketplace answered the finish (a failing
//      archive copy backs off and is logged at most hourly).
// Every word counts only on the answer the marketplace documents for it. A
// word that fails (or whose answer never came) keeps its order where it is
// and is sent again after its back-off; the words are kept in the kept-word
// store (TMainState::Palavras, in the database) from before they go out until
// their report is written, and one answered is never sent again, also after a
// restart. A failing order never holds back the orders behind it, and a
// database error gives the pass a fresh connection for the next order.
//
// Two copies of the program on one database (two PCs of one restaurant) send
// each word once: an order's words go out under its server lock, the one its
// accept takes (TTravaPedido), and the holder reads the order again there and
// sends only what is still open. A cancelled order is told nothing, its
// finish included: it is closed and archived as it is.
//
// Backlogs drain without waves: each marketplace's calls go at its pace
// (TMainState::Ritmo, a few per second), and not while accepts of that
// marketplace are due (accepts go first). A pass is made of rounds of the
// five steps; a round's words wait for their turn up to a few seconds, and
// what is left goes in the next round, read afresh, while words still go.
#include "core/app/AppContext.h"

#include <QString>
#include <QtGlobal>

// The kept word of a cancellation request the restaurant raised; after this
// many requests the marketplace did not take, the order is marked
// CANNAOREALIZADO and no more are sent.
inline const QString kPalavraCancela = QStringLiteral("requestCancellation");
inline constexpr int kTentativasCancela = 6;
// Keys under which a closed order whose archive copy failed keeps the time of
// its next try and of its last log row, and that its finishing words were
// sent (ifoodmovimento.COD).
QString ChaveArquivoProxima(int cod);
QString ChaveArquivoLog(int cod);
QString ChaveArquivoFinalizado(int cod);
// Key under which a word of an order that its marketplace answered is also
// kept in memory (lsGeral) until the order is archived.
QString ChavePalavraRespondida(const QString& plataforma, const QString& codPedido, const QString& palavra);
// After this many failed tries of one word the operator is alerted, once per
// order and word.
inline constexpr int kTentativasAvisoPalavra = 3;
// A failed archive copy is tried again after this long; its log row is
// written at most once per kIntervaloLogPresoSeg.
inline constexpr qint64 kEsperaArquivoSeg = 5 * 60;
inline constexpr qint64 kIntervaloLogPresoSeg = 60 * 60;

// One pass on the calling thread (a worker: it waits on the marketplaces).
// A pass that finds another still running returns at once. Database errors
// of one order are logged and the pass goes on with the next.
void MonitorarStatusPedidos(TAppContext& ctx);

// Starts one pass as a background task (the status timer's tick).
void IniciarMonitorarStatusPedidos(TAppContext& ctx);
