#pragma once
// What the benchmark programs share: the test database check, the run count
// from the command line, the product rows an order names, the server's
// statement counters and the figures reported.
#include <QString>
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

}  // namespace Bench
