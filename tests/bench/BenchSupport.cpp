#include "bench/BenchSupport.h"

#include "core/infra/Connection.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Bench {

namespace {

qlonglong Status(TDbConnection& conn, const char* tabela, const char* variavel) {
  return conn
      .Scalar(QString("SELECT VARIABLE_VALUE FROM information_schema.%1 WHERE VARIABLE_NAME='%2'")
                  .arg(tabela, variavel))
      .toLongLong();
}

}  // namespace

bool TemBanco() {
  if (TestEnv::TemBanco()) return true;
  std::fprintf(stderr, "no test database: eval \"$(scripts/testdb ...)\" first\n");
  return false;
}

int Rodadas(int argc, char** argv, int padrao) { return argc > 1 ? std::max(1, atoi(argv[1])) : padrao; }

void InserirProdutos(int primeiro, int quantos, const QString& nome, const QString& tipo, const QString& prodModo) {
  for (int i = 0; i < quantos; ++i) {
    const QVariantMap p{{":c", QString::number(primeiro + i)}, {":n", nome}, {":t", tipo}, {":m", prodModo}};
    if (prodModo.isEmpty())
      TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES (:c, :n, :t, 'N')", p);
    else
      TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES (:c, :n, :t, :m, 'N')", p);
  }
}

qlonglong Questions(TDbConnection& conn) { return Status(conn, "GLOBAL_STATUS", "QUESTIONS"); }
qlonglong QuestionsSessao(TDbConnection& conn) { return Status(conn, "SESSION_STATUS", "QUESTIONS"); }
qlonglong Conexoes(TDbConnection& conn) { return Status(conn, "GLOBAL_STATUS", "CONNECTIONS"); }

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Minimo(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

TMedida Medir(TDbConnection& contador, int n, const std::function<bool(int)>& f,
              const std::function<void(int)>& preparar) {
  std::vector<double> tempos;
  qlonglong st = 0;
  for (int k = 0; k < n; ++k) {
    if (preparar) preparar(k);
    const qlonglong antes = Questions(contador);
    QElapsedTimer t;
    t.start();
    if (!f(k)) {
      std::fprintf(stderr, "run %d failed\n", k);
      std::exit(1);
    }
    tempos.push_back(t.nsecsElapsed() / 1e6);
    st = Questions(contador) - antes - 1;  // less the counter query itself
  }
  return {Mediana(tempos), st};
}

TRodadas MedirComAquecimento(int n, const std::function<void(int)>& preparar, const std::function<bool(int)>& f) {
  auto questions = [] {
    auto conn = TestEnv::Conexao();
    return Questions(*conn);
  };
  TRodadas r;
  for (int i = 0; i < n + 1; ++i) {
    if (preparar) preparar(i);
    const qlonglong antes = questions();
    QElapsedTimer t;
    t.start();
    if (!f(i)) {
      std::fprintf(stderr, "run %d failed\n", i);
      std::exit(1);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const qlonglong depois = questions();
    if (i == 0) continue;  // warm-up
    r.Tempos.push_back(ms);
    r.Statements += depois - antes - 1;  // less the status query itself
  }
  return r;
}

}  // namespace Bench
