#pragma once
// What the benchmark programs share: the test database check, the run count
// from the command line, the product rows an order names, the server's
// statement counters and the figures reported.
#include <QString>
#include <functional>
#include <vector>

class TDbConnection;

namespace Bench {

// False, with a hint on stderr, when the test database variables are not set.
bool TemBanco();
// argv[1] as a count (at least 1), else padrao.
int Rodadas(int argc, char** argv, int padrao);
// quantos live products with the codes primeiro, primeiro+1, ...; PRODMODO
// only when prodModo is given (else the column's default).
void InserirProdutos(int primeiro, int quantos, const QString& nome, const QString& tipo,
                     const QString& prodModo = {});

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
