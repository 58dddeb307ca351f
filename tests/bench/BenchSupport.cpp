/*
 * Shared helpers for the benchmark programs: checking for the test database, reading the round
 * count, seeding product rows, building one order in each marketplace's JSON shape from a single
 * TFormaPedido layout, and timing runs against the database server's status counters. A benchmark
 * seeds products with InserirProdutos or InserirProdutosDoPedido, then builds orders with a Pedido
 * function whose item and option codes come from the same TFormaPedido through CodItem and
 * CodOpcao. Medir and MedirComAquecimento call a callback once per round. Around each call they
 * take the elapsed milliseconds and the server's global Questions counter, subtracting the counter
 * query itself. Any failed round ends the process with exit code 1.
 */
#include "bench/BenchSupport.h"

#include "core/infra/Connection.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Bench {

// Reads Linux /proc/self/status and returns the number after "Threads:". A line "Threads:\t7"
// gives mid(8) "\t7", trimmed to 7. It returns 0 when the file cannot be opened or has no such
// line.
int ThreadsDoProcesso() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& linha : f.readAll().split('\n'))
    if (linha.startsWith("Threads:")) return linha.mid(8).trimmed().toInt();
  return 0;
}

namespace {

// Reads one server status variable from information_schema.<tabela>. The names are pasted into the
// SQL text, and the only callers pass fixed literals. A value that is not numeric becomes 0
// through toLongLong.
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

// The first argument is the round count, clamped to at least 1: "0" or "abc" give 1 via atoi, and
// with no argument padrao is used.
int Rodadas(int argc, char** argv, int padrao) { return argc > 1 ? std::max(1, atoi(argv[1])) : padrao; }

// Inserts quantos undeleted products with consecutive CODPERS from primeiro, all with the same
// name and type. An empty prodModo leaves PRODMODO out of the statement.
void InserirProdutos(int primeiro, int quantos, const QString& nome, const QString& tipo, const QString& prodModo) {
  for (int i = 0; i < quantos; ++i) {
    const QVariantMap p{{":c", QString::number(primeiro + i)}, {":n", nome}, {":t", tipo}, {":m", prodModo}};
    if (prodModo.isEmpty())
      TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES (:c, :n, :t, 'N')", p);
    else
      TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES (:c, :n, :t, :m, 'N')", p);
  }
}

// Seeds f.Itens item products from PrimeiroItem and f.Itens*f.Passo option products from
// PrimeiraOpcao; with 30 items and Passo 3 that is 90 option rows.
void InserirProdutosDoPedido(const TFormaPedido& f, const QString& prodModoItens, const QString& prodModoOpcoes) {
  InserirProdutos(f.PrimeiroItem, f.Itens, "p", "P", prodModoItens);
  InserirProdutos(f.PrimeiraOpcao, f.Itens * f.Passo, "o", "C", prodModoOpcoes);
}

QString Texto(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

std::string TextoStd(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

std::string TextoStd(const QJsonArray& a) { return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); }

// Items come at quantity 2 and price 10.0, each with f.Opcoes options at 1.5. The totals are fixed
// (870 items, 5 fees, 875 paid) whatever the layout.
QJsonObject PedidoOD(const QString& id, const TFormaPedido& f) {
  QJsonArray itens;
  for (int i = 0; i < f.Itens; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < f.Opcoes; ++j)
      opcoes.append(QJsonObject{{"id", QString("o%1.%2").arg(i).arg(j)}, {"externalCode", f.CodOpcao(i, j)},
                                {"name", QString("Opção %1.%2").arg(i).arg(j)}, {"quantity", 1},
                                {"unitPrice", QJsonObject{{"value", 1.5}}}});
    itens.append(QJsonObject{{"id", QString("i%1").arg(i)}, {"externalCode", f.CodItem(i)},
                             {"name", QString("Item %1").arg(i)}, {"quantity", 2},
                             {"unitPrice", QJsonObject{{"value", 10.0}}}, {"specialInstructions", "sem cebola"},
                             {"options", opcoes}});
  }
  return QJsonObject{
      {"id", id}, {"displayId", "1001"}, {"createdAt", "2024-03-14T12:34:56Z"}, {"type", "DELIVERY"},
      {"orderTiming", "INSTANT"},
      {"delivery", QJsonObject{{"estimatedDeliveryDateTime", "2024-03-14T13:10:00Z"},
                               {"deliveryAddress", QJsonObject{{"street", "Rua A"}, {"number", "1"},
                                                               {"district", "Centro"}, {"city", "Campinas"},
                                                               {"state", "SP"}}}}},
      {"customer", QJsonObject{{"name", "Maria"}, {"phone", QJsonObject{{"number", "5519987654321"}}}}},
      {"total", QJsonObject{{"itemsPrice", QJsonObject{{"value", 870}}}, {"otherFees", QJsonObject{{"value", 5}}},
                            {"discount", QJsonObject{{"value", 0}}}, {"orderAmount", QJsonObject{{"value", 875}}}}},
      {"payments", QJsonObject{{"prepaid", 875},
                               {"methods", QJsonArray{QJsonObject{{"value", 875}, {"methodInfo", "cre|Credito"}}}}}},
      {"items", itens}};
}

// Same layout in another shape: each item nests its options under one "Grupo" entry of SubItems,
// and the fixed totals (870 + 5 = 875) are paid in cash.
QJsonObject PedidoMP(const QString& id, const TFormaPedido& f) {
  QJsonArray itens;
  for (int i = 0; i < f.Itens; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < f.Opcoes; ++j)
      opcoes.append(QJsonObject{{"name", QString("Opção %1.%2").arg(i).arg(j)}, {"externalCode", f.CodOpcao(i, j)},
                                {"price", 1.5}, {"quantity", 1}, {"comment", ""}});
    itens.append(QJsonObject{{"name", QString("Item %1").arg(i)}, {"externalCode", f.CodItem(i)}, {"price", 10.0},
                             {"quantity", 2}, {"comment", "sem cebola"}, {"prodMode", "N"},
                             {"SubItems", QJsonArray{QJsonObject{{"name", "Grupo"}, {"items", opcoes}}}}});
  }
  return QJsonObject{{"id", id}, {"shortReference", "9999"}, {"createdDate", "2024-03-06T13:05:09"},
                     {"deliveryType", "E"},
                     {"customer", QJsonObject{{"id", "c1"}, {"name", "Cliente"}, {"phone", "11 99999 8888"}}},
                     {"address", QJsonObject{{"street", "Rua A"}, {"house_number", "1"}, {"city", "Campinas"},
                                             {"state", "SP"}, {"district", "Centro"}}},
                     {"subtotal", 870}, {"deliveryFee", 5}, {"discount", 0}, {"cashValue", 875}, {"total", 875},
                     {"payment", QJsonObject{{"paymentForm", "Dinheiro"}, {"external_code", "DIN"}, {"cashValue", 875}}},
                     {"items", itens}};
}

// Products carry their options as one "Grupo" variation, with codes under "ref" and quantities
// under "qnt"; totals are fixed at 870 + 5 = 875.
QJsonObject PedidoAD(const QString& id, const TFormaPedido& f) {
  QJsonArray produtos;
  for (int i = 0; i < f.Itens; ++i) {
    QJsonArray itens;
    for (int j = 0; j < f.Opcoes; ++j)
      itens.append(QJsonObject{{"name", QString("Opção %1.%2").arg(i).arg(j)}, {"ref", f.CodOpcao(i, j)},
                               {"price", 1.5}, {"qnt", 1}});
    produtos.append(QJsonObject{{"name", QString("Item %1").arg(i)}, {"ref", f.CodItem(i)}, {"price", 10.0},
                                {"qnt", 2}, {"note", "sem cebola"},
                                {"variations", QJsonArray{QJsonObject{{"name", "Grupo"}, {"items", itens}}}}});
  }
  return QJsonObject{{"_id", id}, {"order", 9999}, {"status", "new"}, {"created_at", "2024-03-06T13:05:09.000Z"},
                     {"delivery_type", "delivery"},
                     {"user", QJsonObject{{"_id", "u1"}, {"name", "Cliente"}, {"phone", "11999998888"}}},
                     {"delivery_address", QJsonObject{{"street", "Rua A"}, {"number", "1"}, {"city", "Campinas"},
                                                      {"state", "SP"}}},
                     {"total_delivery_tax", 5}, {"total_products", 870}, {"total_discount", 0}, {"total_order", 875},
                     {"payment_method", QJsonObject{{"name", "Dinheiro"}, {"ref", "din"}}},
                     {"products", produtos}};
}

// Each product has a fixed total_price of 23 and a size price of 10, with options two levels down
// under groups and subgroups. The payment figures 260 and 265 do not depend on f.
QJsonObject PedidoDM(const QString& id, const TFormaPedido& f) {
  QJsonArray produtos;
  for (int i = 0; i < f.Itens; ++i) {
    QJsonArray itens;
    for (int j = 0; j < f.Opcoes; ++j)
      itens.append(QJsonObject{{"id_erp", f.CodOpcao(i, j)}, {"name", QString("Opção %1.%2").arg(i).arg(j)},
                               {"price", 1.5}});
    produtos.append(QJsonObject{
        {"name", QString("Produto %1").arg(i)}, {"id_erp", f.CodItem(i)}, {"quantity", 2}, {"total_price", 23},
        {"comment", "sem cebola"}, {"size_options", QJsonObject{{"size", QJsonObject{{"price", 10}}}}},
        {"groups", QJsonArray{QJsonObject{{"name", "Grupo"},
                                          {"subgroups", QJsonArray{QJsonObject{{"name", "Sub"}, {"items", itens}}}}}}}});
  }
  return QJsonObject{
      {"id", id}, {"code", "C1"}, {"status", "OPENED"}, {"stage", "WAITING_COMPANY"},
      {"created_at", "2024-03-06T15:04:05.000Z"},
      {"consumer", QJsonObject{{"id", "c"}, {"name", "Cliente"}, {"phone", "11999998888"}}},
      {"delivery_form", QJsonObject{{"method", "DELIVERY"},
                                    {"address", QJsonObject{{"street", "Rua A"}, {"number", "1"}, {"city", "Campinas"},
                                                            {"state_acronym", "SP"}, {"district", "Centro"}}}}},
      {"payment", QJsonObject{{"delivery", 5}, {"subtotal", 260}, {"total", 265},
                              {"payment_form", QJsonObject{{"method", "CREDIT_CARD"}}}}},
      {"products", produtos}};
}

// Money values are 100 times those of the other shapes (1000 for an item at 10.0, 87500 total),
// and the numeric option ids are i*10+j.
QJsonObject PedidoDD(int id, const TFormaPedido& f) {
  QJsonArray itens;
  for (int i = 0; i < f.Itens; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < f.Opcoes; ++j)
      opcoes.append(QJsonObject{{"id", i * 10 + j}, {"customCode", f.CodOpcao(i, j)},
                                {"name", QString("Opção %1.%2").arg(i).arg(j)}, {"amount", 1},
                                {"price", QJsonObject{{"value", 150}}}});
    itens.append(QJsonObject{{"id", i}, {"customCode", f.CodItem(i)}, {"name", QString("Item %1").arg(i)},
                             {"amount", 2}, {"price", QJsonObject{{"value", 1000}}}, {"comments", "sem cebola"},
                             {"properties", QJsonArray{QJsonObject{{"id", 1}, {"options", opcoes}}}}});
  }
  return QJsonObject{
      {"id", id}, {"created", "2024-03-14T12:34:56"}, {"type", "DELIVERY"},
      {"customer", QJsonObject{{"firstName", "Maria"}, {"lastName", "Silva"}, {"telephone", "(19) 98765-4321"}}},
      {"address", QJsonObject{{"street", "Rua A"}, {"number", "1"}, {"neighborhood", "Centro"}, {"city", "Campinas"},
                              {"state", "SP"}}},
      {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 87000}}}, {"deliveryFee", QJsonObject{{"value", 500}}},
                            {"discount", QJsonObject{{"value", 0}}}, {"total", QJsonObject{{"value", 87500}}}}},
      {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}}, {"isOnlinePayment", false},
      {"items", itens}};
}

// Options are dealt round-robin into three lists by j%3: j=0,3 go to mandatory, j=1,4 to
// additional, and j=2,5 to subitems. When parte is given it builds every entry; otherwise only
// j==2 gets value 0.0, so j=5 still gets 1.5.
QJsonObject PedidoAF(qlonglong id, const TFormaPedido& f, const std::function<QJsonObject(int, int)>& parte) {
  QJsonArray itens;
  for (int i = 0; i < f.Itens; ++i) {
    QJsonArray listas[3];
    for (int j = 0; j < f.Opcoes; ++j)
      listas[j % 3].append(parte ? parte(i, j)
                                 : QJsonObject{{"sku", f.CodOpcao(i, j)},
                                               {"name", QString("Parte %1.%2").arg(i).arg(j)},
                                               {"value", j == 2 ? 0.0 : 1.5}});
    itens.append(QJsonObject{{"sku", f.CodItem(i)}, {"name", QString("Item %1").arg(i)}, {"unit_value", 10},
                             {"quantity", 2}, {"observations", "sem cebola"}, {"order_mandatory_items", listas[0]},
                             {"order_additional_items", listas[1]}, {"order_item_subitems", listas[2]}});
  }
  return QJsonObject{
      {"id", id}, {"is_read", false}, {"is_cancelled", false}, {"created_at", "2024-03-06T13:05:09"},
      {"is_pickup", false}, {"is_aiqentrega_delivery", true},
      {"user", QJsonObject{{"name", "Cliente"}, {"surname", "Teste"}, {"email", "c@x.com"},
                           {"address", QJsonObject{{"phone", "(44) 99999-8888"}, {"street_name", "Rua A"},
                                                   {"number", "1"}, {"city_name", "Maringá"}, {"state_uf", "PR"}}}}},
      {"payment_method", QJsonObject{{"delivery_tax", 5}, {"subtotal", 870}, {"total", 875}, {"name", "Dinheiro"},
                                     {"service_fee", QJsonObject{{"store", 1}, {"aiq", 2}}}}},
      {"order_observations", "tocar a campainha"},
      {"items", itens}};
}

// The GLOBAL counters cover every session on the server, while QuestionsSessao counts only the
// connection it runs on.
qlonglong Questions(TDbConnection& conn) { return Status(conn, "GLOBAL_STATUS", "QUESTIONS"); }
qlonglong QuestionsSessao(TDbConnection& conn) { return Status(conn, "SESSION_STATUS", "QUESTIONS"); }
qlonglong Conexoes(TDbConnection& conn) { return Status(conn, "GLOBAL_STATUS", "CONNECTIONS"); }

// Sorts its own copy and takes the upper middle for even sizes; four values give index 2, and an
// empty vector gives 0.
double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Minimo(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The median time over n rounds. preparar runs before the first counter read, so its statements
// are left out. Statements holds only the last round's count, not a sum.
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

// Runs n+1 rounds and drops the first as warm-up. Each counter read opens its own connection
// through TestEnv::Conexao, and Statements sums all kept rounds, unlike Medir.
TRodadas MedirComAquecimento(int n, const std::function<void(int)>& preparar, const std::function<bool(int)>& f) {
  auto questions = [] {
    auto conn = TestEnv::Conexao();
    return Questions(*conn);
  };
  TRodadas r;
  // With n=5, rounds 0 to 5 run; round 0 is discarded and 5 times are kept.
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
