#pragma once
// What the benchmark programs share: the test database check, the run count
// from the command line, the product rows an order names, the marketplace
// objects' context, the orders in each marketplace's JSON shape, the server's
// statement counters and the figures reported.
#include "core/app/AppContext.h"
#include "core/app/State.h"
#include "support/RecordingFakes.h"
#include "support/EstadoTeste.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class TDbConnection;

namespace Bench {

// False, with a hint on stderr, when the test database variables are not set.
bool TemBanco();
// The threads this process runs now (0 where the system does not say).
int ThreadsDoProcesso();
// argv[1] as a count (at least 1), else padrao.
int Rodadas(int argc, char** argv, int padrao);
// quantos live products with the codes primeiro, primeiro+1, ...; PRODMODO
// only when prodModo is given (else the column's default).
void InserirProdutos(int primeiro, int quantos, const QString& nome, const QString& tipo,
                     const QString& prodModo = {});

// The shape of a benchmark order: Itens items (product codes PrimeiroItem,
// PrimeiroItem+1, ...) with Opcoes options each; item i's option j has the
// code PrimeiraOpcao + i * Passo + j.
struct TFormaPedido {
  int Itens = 30, Opcoes = 3;
  int PrimeiroItem = 1001, PrimeiraOpcao = 2001, Passo = 3;
  QString CodItem(int i) const { return QString::number(PrimeiroItem + i); }
  QString CodOpcao(int i, int j) const { return QString::number(PrimeiraOpcao + i * Passo + j); }
};
// The products the order names: its items (TIPO P, named "p") and
// Itens * Passo options (TIPO C, named "o"); PRODMODO as InserirProdutos.
void InserirProdutosDoPedido(const TFormaPedido& f, const QString& prodModoItens = {},
                             const QString& prodModoOpcoes = {});

// One order in each marketplace's JSON shape (the reply its import reads).
QJsonObject PedidoOD(const QString& id, const TFormaPedido& f = {});   // Open Delivery (Vorsel Delivery)
QJsonObject PedidoMP(const QString& id, const TFormaPedido& f = {});   // Meu Pedido
QJsonObject PedidoAD(const QString& id, const TFormaPedido& f = {});   // AMO Delivery
QJsonObject PedidoDM(const QString& id, const TFormaPedido& f = {});   // Delivery Much
QJsonObject PedidoDD(int id, const TFormaPedido& f = {});              // Delivery Direto
// Aiqfome: option j of item i goes to the item's list j % 3 (mandatory,
// additional, sub-items) as parte(i, j) makes it; none given: {"sku",
// "name": "Parte i.j", "value": 0 for the third, else 1.5}.
QJsonObject PedidoAF(qlonglong id, const TFormaPedido& f = {},
                     const std::function<QJsonObject(int i, int j)>& parte = {});

// The JSON text, compact.
QString Texto(const QJsonObject& o);
std::string TextoStd(const QJsonObject& o);
std::string TextoStd(const QJsonArray& a);

// The state, the window services and the recording platforms a marketplace
// object is built with (TJanela: TServicosNulos or TRecordingMainWindow).
template <class TJanela>
struct TContexto {
  TEstadoTeste Estado;
  TJanela Janela;
  TRecordingPlatforms Plataformas;
  TAppContext Ctx{Estado, Janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
};

// The server's statement counter (Questions) over every connection; reading
// it is one statement itself.
qlonglong Questions(TDbConnection& conn);
// The same counter for conn's own session only.
qlonglong QuestionsSessao(TDbConnection& conn);
// Connections the server has opened so far.
qlonglong Conexoes(TDbConnection& conn);

double Mediana(std::vector<double> v);
// The fastest run: on a shared machine the least disturbed figure.
double Minimo(const std::vector<double>& v);

struct TMedida {
  double Ms = 0;
  qlonglong Statements = 0;
};
// Runs preparar (not measured, when given) and f n times, counting on
// contador (Questions); the median time and the statements of the last run.
// A run whose f answers false ends the program.
TMedida Medir(TDbConnection& contador, int n, const std::function<bool(int)>& f,
              const std::function<void(int)>& preparar = {});

struct TRodadas {
  std::vector<double> Tempos;  // ms of each counted run
  qlonglong Statements = 0;    // of all counted runs together
};
// Runs preparar (not measured) and f n+1 times; the first run warms up and is
// not counted. Each counter reading (Questions) is on a connection of its own,
// after the log rows written so far reached the database; the readings
// themselves are not counted. A run whose f answers false ends the program.
TRodadas MedirComAquecimento(int n, const std::function<void(int)>& preparar, const std::function<bool(int)>& f);

}  // namespace Bench
