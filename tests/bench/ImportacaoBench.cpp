// Benchmark: the import of one order by every marketplace, side by side with a
// bare SQL floor, on a catalogue of 5,000 products whose last 120 rows are the
// ones the orders name (a full scan of produtos reads the whole table before
// it finds them).
//
// Each marketplace imports the same order in its own JSON shape, once with 30
// items of 3 options each and once with 2 items of 1 option each, through the
// entry point the program calls for an order it has already downloaded. The
// floor writes the same header, the item rows and a payment in one
// transaction with multi-row INSERTs on a connection that is already open.
//
// Per marketplace and size: statements and round trips the server received
// per order, connections opened per order, the median time and its multiple
// of the floor. Counters are the server's (SHOW GLOBAL STATUS, a private test
// server): statements = Questions (each text query and each execution of a
// prepared statement); round trips = text queries + prepares + executions +
// resets of prepared statements (a close has no answer). The counter reads
// themselves are left out.
//
// Usage: bench_importacao [orders per size, default 15] [marketplace name to
// run alone, e.g. "Open Delivery"]. Needs the test
// database variables (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/anotaai/AnotaAi.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "integrations/pedidos10/Pedidos10.h"
#include "integrations/opendelivery/Rappi.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int kCatalogo = 5000;
constexpr int kPrimeiroItem = 1001;    // item products: 1001.. (TIPO P, PRODMODO M)
constexpr int kPrimeiraOpcao = 2001;   // option products: 2001.. (TIPO C)

struct TTamanho {
  int Itens, Opcoes;
  const char* Nome;
};
const TTamanho kGrande{30, 3, "30x3"};
const TTamanho kPequeno{2, 1, "2x1"};

QString Cod(int n) { return QString::number(n); }
QString CodItem(int i) { return Cod(kPrimeiroItem + i); }
QString CodOpcao(int i, int j) { return Cod(kPrimeiraOpcao + i * 3 + j); }
using Bench::Texto;

// The same codes in the shared order builders' terms.
Bench::TFormaPedido Forma(TTamanho t) {
  Bench::TFormaPedido f;
  f.Itens = t.Itens;
  f.Opcoes = t.Opcoes;
  f.PrimeiroItem = kPrimeiroItem;
  f.PrimeiraOpcao = kPrimeiraOpcao;
  f.Passo = 3;
  return f;
}

// ---- The order in each marketplace's shape -----------------------------------

QJsonObject PedidoIF(const QString& id, TTamanho t) {
  QJsonArray itens;
  for (int i = 0; i < t.Itens; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < t.Opcoes; ++j)
      opcoes.append(QJsonObject{{"externalCode", CodOpcao(i, j)}, {"name", QString("Opção %1.%2").arg(i).arg(j)},
                                {"quantity", 1}, {"unitPrice", 1.5}, {"price", 1.5}});
    itens.append(QJsonObject{{"externalCode", CodItem(i)}, {"name", QString("Item %1").arg(i)}, {"quantity", 2},
                             {"unitPrice", 10.0}, {"optionsPrice", 1.5 * t.Opcoes}, {"price", 20.0},
                             {"observations", "sem cebola"}, {"options", opcoes}});
  }
  const QJsonObject endereco{{"streetName", "Rua A"}, {"streetNumber", "1"}, {"neighborhood", "Centro"},
                             {"city", "Campinas"}, {"state", "SP"}, {"postalCode", "13010000"}};
  const QJsonObject cartao{{"method", "CREDIT"}, {"type", "ONLINE"}, {"value", 875},
                           {"card", QJsonObject{{"brand", "VISA"}}}};
  return QJsonObject{{"id", id}, {"displayId", "9999"}, {"createdAt", "2024-03-06T13:05:09.123Z"},
                     {"orderType", "DELIVERY"}, {"delivery", QJsonObject{{"deliveryAddress", endereco}}},
                     {"customer", QJsonObject{{"id", "c1"}, {"name", "Cliente"},
                                              {"phone", QJsonObject{{"number", "11999998888"}}}}},
                     {"total", QJsonObject{{"subTotal", 870}, {"deliveryFee", 5}, {"orderAmount", 875}}},
                     {"items", itens}, {"payments", QJsonObject{{"prepaid", 875}, {"methods", QJsonArray{cartao}}}}};
}

// Anota AI: two flavours and an extra per item (as far as the options go).
QJsonObject PedidoAA(const QString& id, TTamanho t) {
  QJsonArray itens;
  for (int i = 0; i < t.Itens; ++i) {
    QJsonArray subs;
    for (int j = 0; j < t.Opcoes; ++j) {
      const bool extra = j == 2;
      QJsonObject s{{"externalId", CodOpcao(i, j)}, {"name", extra ? "Extra" : "Sabor"}, {"quantity", 1},
                    {"externalCode", extra ? "extra" : "flavor"}, {"totalPrice", extra ? 2 : 40}};
      if (extra) s["new_unitPrice"] = 2;
      subs.append(s);
    }
    itens.append(QJsonObject{{"externalId", CodItem(i)}, {"name", QString("Pizza %1").arg(i)}, {"quantity", 1},
                             {"totalPrice", 42}, {"observation", "sem cebola"}, {"subItems", subs}});
  }
  const QJsonObject o{{"_id", id},
                      {"shortReference", "77"},
                      {"createdAt", "2024-03-06T15:20:00.000Z"},
                      {"time_max", "2024-03-06T16:00:00.000Z"},
                      {"discounts", QJsonArray{}},
                      {"total", 1267},
                      {"deliveryFee", 7},
                      {"type", "DELIVERY"},
                      {"customer", QJsonObject{{"id", "c1"}, {"name", "Cliente"}, {"phone", "11 99999 8888"}}},
                      {"deliveryAddress", QJsonObject{{"streetName", "Rua A"}, {"streetNumber", "1"},
                                                      {"city", "Campinas"}, {"state", "SP"},
                                                      {"neighborhood", "Centro"}}},
                      {"items", itens},
                      {"payments", QJsonArray{QJsonObject{{"name", "Cartão"}, {"prepaid", true},
                                                          {"cardSelected", "VISA"}, {"code", "CRE"}}}}};
  return QJsonObject{{"success", true}, {"info", o}};
}

// Pedidos10 and Rappi store the items only (their sub-items are read, not written).
QJsonArray ItensRappi(TTamanho t) {
  QJsonArray itens;
  for (int i = 0; i < t.Itens; ++i) {
    QJsonArray subs;
    for (int j = 0; j < t.Opcoes; ++j) subs.append(QJsonObject{{"name", QString("Opção %1.%2").arg(i).arg(j)}});
    itens.append(QJsonObject{{"id", 100 + i}, {"sku", CodItem(i)}, {"name", QString("Item %1").arg(i)},
                             {"unit_price_with_discount", 10}, {"quantity", 2}, {"comments", "sem cebola"},
                             {"subitems", subs}});
  }
  return itens;
}

QJsonObject PedidoP10(qlonglong id, TTamanho t) {
  return QJsonObject{
      {"id", QString::number(id)}, {"displayId", "A12"}, {"type", "DELIVERY"}, {"createdAt", "2024-03-05T14:07:09Z"},
      {"customer", QJsonObject{{"id", "c-9"}, {"name", "Carla"}, {"phone", QJsonObject{{"number", "44999998888"}}}}},
      {"delivery", QJsonObject{{"estimatedDeliveryDateTime", "2024-03-05T15:00:00Z"}}},
      {"order_detail",
       QJsonObject{{"totals", QJsonObject{{"total_products", 600}, {"total_discounts", 0}, {"total_order", 605},
                                          {"total_to_pay", 605}}},
                   {"delivery_information", QJsonObject{{"street_name", "Rua B"}, {"city", "Maringá"}}},
                   {"delivery_method", "DELIVERY"},
                   {"items", ItensRappi(t)}}}};
}

QJsonObject PedidoRP(qlonglong id, TTamanho t) {
  return QJsonObject{
      {"order_detail",
       QJsonObject{{"order_id", id},
                   {"created_at", "2024-03-06T13:05:09Z"},
                   {"delivery_method", "delivery"},
                   {"totals", QJsonObject{{"total_products", 600}, {"total_discounts", 0}, {"total_order", 605},
                                          {"total_to_pay", 605}}},
                   {"delivery_information", QJsonObject{{"street_name", "Rua B"}, {"city", "Recife"}}},
                   {"items", ItensRappi(t)}}},
      {"customer", QJsonObject{{"first_name", "Caio"}, {"last_name", "Reis"}, {"phone_number", "81999990000"}}}};
}

// ---- Counters -------------------------------------------------------------------

struct TContadores {
  qlonglong Questions = 0, Prepare = 0, Execute = 0, Reset = 0, Fetch = 0, Conexoes = 0;
};

// One text query on the meter's own open connection.
TContadores Ler(TDbConnection& medidor) {
  QSqlQuery q(medidor.Db());
  q.exec("SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions','Com_stmt_prepare','Com_stmt_execute',"
         "'Com_stmt_reset','Com_stmt_fetch','Connections')");
  TContadores c;
  while (q.next()) {
    const QString n = q.value(0).toString().toLower();
    const qlonglong v = q.value(1).toLongLong();
    if (n == "questions") c.Questions = v;
    else if (n == "com_stmt_prepare") c.Prepare = v;
    else if (n == "com_stmt_execute") c.Execute = v;
    else if (n == "com_stmt_reset") c.Reset = v;
    else if (n == "com_stmt_fetch") c.Fetch = v;
    else if (n == "connections") c.Conexoes = v;
  }
  return c;
}

struct TResultado {
  double Ms = 0;
  double Statements = 0, Idas = 0, Conexoes = 0;
  int Threads = 0;  // the process's threads at the end of a run, the most seen
};

// preparar(k) (not measured) and importar(k) n+1 times; the first run warms up.
TResultado Medir(TDbConnection& medidor, int n, const std::function<void(int)>& preparar,
                 const std::function<bool(int)>& importar, const char* nome) {
  std::vector<double> tempos;
  TContadores soma;
  int threads = 0;
  for (int k = 0; k <= n; ++k) {
    if (preparar) preparar(k);
    const TContadores a = Ler(medidor);
    QElapsedTimer t;
    t.start();
    if (!importar(k)) {
      std::fprintf(stderr, "%s: import %d failed\n", nome, k);
      std::exit(1);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    threads = std::max(threads, Bench::ThreadsDoProcesso());
    // Log rows travel through the log writer: they are counted once written.
    TestEnv::Conexao();
    const TContadores b = Ler(medidor);
    if (k == 0) continue;
    tempos.push_back(ms);
    soma.Questions += b.Questions - a.Questions - 1;  // less the second counter read
    soma.Prepare += b.Prepare - a.Prepare;
    soma.Execute += b.Execute - a.Execute;
    soma.Reset += b.Reset - a.Reset;
    soma.Fetch += b.Fetch - a.Fetch;
    soma.Conexoes += b.Conexoes - a.Conexoes;
  }
  TResultado r;
  r.Ms = Bench::Mediana(tempos);
  r.Statements = double(soma.Questions) / n;
  const qlonglong texto = soma.Questions - soma.Execute;
  r.Idas = double(texto + soma.Prepare + soma.Execute + soma.Reset + soma.Fetch) / n;
  r.Conexoes = double(soma.Conexoes) / n;
  r.Threads = threads;
  return r;
}

// ---- The floor ----------------------------------------------------------------------

// The same header, item rows and payment in one transaction: one INSERT per
// table, all the item rows in one statement, on an open connection.
bool Piso(TDbConnection& conn, const QString& id, TTamanho t) {
  conn.BeginTransaction();
  const int codMov =
      conn.Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, CLIENTE, DATAHORAPEDIDO, VALOR, END, NUM, "
                "BAIRRO, CIDADE, UF) values (:c, 'PI', 'P', 'Cliente', now(), 875, 'Rua A', '1', 'Centro', 'Campinas', "
                "'SP')",
                {{":c", id}})
          .lastInsertId()
          .toInt();
  QStringList linhas;
  QVariantList valores;
  int n = 0;
  for (int i = 0; i < t.Itens; ++i) {
    for (int j = -1; j < t.Opcoes; ++j) {
      linhas << "(?,?,?,?,?,?,?,?,?)";
      valores << ++n << codMov << (j < 0 ? QString("Item %1").arg(i) : QString("Opção %1.%2").arg(i).arg(j))
              << (j < 0 ? 20.0 : 1.5) << (j < 0 ? 2 : 1) << (j < 0 ? CodItem(i) : CodOpcao(i, j))
              << (j < 0 ? QString("P") : QString("C")) << QString("PI") << (j < 0 ? "sem cebola" : "");
    }
  }
  conn.ExecPosicional("insert into ifooddetmovimento (CODITEM, CODMOV, NOME, VALOR, QUANT, CODCARDAPIO, TIPO, "
                      "PLATAFORMA, OBS) values " + linhas.join(','),
                      valores);
  conn.Exec("insert into ifoodpagamentos (CODMOV, NOME, CODE, VALOR, VALORPAGO, PREPAGO, PLATAFORMA) values "
            "(:m, 'CREDITO', 'CRE', 875, 875, 'S', 'PI')",
            {{":m", codMov}});
  conn.Commit();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 15);
  TWorkDir work;
  work.Setup("CONFIG", "FUSO", "-03:00");
  TestEnv::LimparBanco();

  // The catalogue: 4,880 other products first, then the 120 the orders name.
  {
    QStringList valores;
    for (int i = 0; i < kCatalogo - 120; ++i) valores << QString("('%1','outro %1','P','N','N')").arg(100001 + i);
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values " + valores.join(','));
  }
  Bench::InserirProdutosDoPedido(Forma(kGrande), "M");
  TestEnv::Sql("analyze table produtos");
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO'), (2, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
               "('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1), ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 2)");

  Bench::TContexto<TServicosNulos> contexto;
  TAppContext& ctx = contexto.Ctx;
  TIfood ifood(ctx);
  TDeliveryMuch dm(ctx);
  TMeuPedido mp(ctx);
  TAmoDelivery ad(ctx);
  TAiqfome af(ctx);
  TAnotaAi aa(ctx);
  TOpenDelivery od(ctx);
  TDeliveryDireto dd(ctx);

  auto medidor = TestEnv::Conexao();
  medidor->Open();
  auto aberta = TestEnv::Conexao();
  aberta->Open();

  struct TMarketplace {
    const char* Nome;
    std::function<void(const QString& id, int num, TTamanho t)> Preparar;  // not measured
    std::function<bool(const QString& id, int num, TTamanho t)> Importar;
  };
  QString json;
  auto placeholder = [](const QString& id, const char* plataforma) {
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDEVENTOPLATAFORMA, ETAPA, NUMTENTATIVAS) "
                 "values (:c, :p, 'X', '', 2, 0)",
                 {{":c", id}, {":p", plataforma}});
  };
  const std::vector<TMarketplace> marketplaces = {
      {"iFood", [&](const QString& id, int, TTamanho t) { json = Texto(PedidoIF(id, t)); },
       [&](const QString&, int, TTamanho) { return ifood.GetPedidoIF30("TESTE", {}, json).Ok(); }},
      {"Delivery Much", [&](const QString& id, int, TTamanho t) {
         json = Texto(QJsonObject{{"total", 1}, {"docs", QJsonArray{Bench::PedidoDM(id, Forma(t))}}});
       },
       [&](const QString& id, int, TTamanho) { return dm.GetPedidoDM(id, QJsonDocument::fromJson(json.toUtf8()).object()); }},
      {"Meu Pedido", [&](const QString& id, int, TTamanho t) { json = Texto(Bench::PedidoMP(id, Forma(t))); },
       [&](const QString&, int, TTamanho) { return mp.GetPedidoMP(json).Ok(); }},
      {"AMO Delivery", [&](const QString& id, int, TTamanho t) { json = Texto(Bench::PedidoAD(id, Forma(t))); },
       [&](const QString&, int, TTamanho) { return ad.GetPedidoAD(json).Ok(); }},
      {"Aiqfome", [&](const QString&, int num, TTamanho t) { json = Texto(QJsonObject{{"data", Bench::PedidoAF(num, Forma(t))}}); },
       [&](const QString&, int, TTamanho) { return af.GetPedidoAF(json).Ok(); }},
      {"Anota AI", [&](const QString& id, int, TTamanho t) { json = Texto(PedidoAA(id, t)); },
       [&](const QString&, int, TTamanho) { return aa.GetPedidoNovoAA(json); }},
      {"Open Delivery", [&](const QString& id, int, TTamanho t) {
         json = Texto(Bench::PedidoOD(id, Forma(t)));
         placeholder(id, "VS");
       },
       [&](const QString&, int, TTamanho) { return od.GetPedidoOD("VS", json); }},
      {"Delivery Direto", [&](const QString&, int num, TTamanho t) {
         json = Texto(Bench::PedidoDD(num, Forma(t)));
         placeholder(QString::number(num), "DD");
       },
       [&](const QString&, int, TTamanho) { return dd.ProcessaPedidoDD(json); }},
      {"Pedidos10", [&](const QString&, int num, TTamanho t) { json = Texto(PedidoP10(num, t)); },
       [&](const QString&, int, TTamanho) { return Pedidos10::ImportarPedidoP10(json, FabricaConexoesPadrao()).Ok; }},
      {"Rappi", [&](const QString&, int num, TTamanho t) { json = Texto(PedidoRP(num, t)); },
       [&](const QString&, int, TTamanho) { return Rappi::GetOrderFromJson(json, FabricaConexoesPadrao()); }},
  };

  int serie = 0;
  auto medir = [&](const TMarketplace& m, TTamanho t) {
    const int base = 700000 + 1000 * serie++;
    return Medir(
        *medidor, n, [&](int k) { m.Preparar(QString("bench-%1").arg(base + k), base + k, t); },
        [&](int k) { return m.Importar(QString("bench-%1").arg(base + k), base + k, t); }, m.Nome);
  };
  const TResultado pisoGrande = Medir(
      *medidor, n, {}, [&](int k) { return Piso(*aberta, QString("piso-g-%1").arg(k), kGrande); }, "floor");
  const TResultado pisoPequeno = Medir(
      *medidor, n, {}, [&](int k) { return Piso(*aberta, QString("piso-p-%1").arg(k), kPequeno); }, "floor");

  std::printf("Import of one order, catalogue of %d products (the order's 120 last), %d orders per row (median)\n",
              kCatalogo, n);
  std::printf("statements (round trips) per order; connections opened per order; x floor = median / floor median;\n"
              "thr = the process's threads after a run, the most seen\n");
  std::printf("%-16s | %-22s %-8s %4s %9s %8s | %-22s %-8s %4s %9s %8s | %s\n", "", "30x3: stmts (trips)", "conns", "thr",
              "ms", "x floor", "2x1: stmts (trips)", "conns", "thr", "ms", "x floor", "30x3/2x1 stmts");
  auto linha = [&](const char* nome, const TResultado& g, const TResultado& p) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.0f (%.0f)", g.Statements, g.Idas);
    std::snprintf(b, sizeof b, "%.0f (%.0f)", p.Statements, p.Idas);
    std::printf("%-16s | %-22s %-8.1f %4d %9.2f %8.1f | %-22s %-8.1f %4d %9.2f %8.1f | %.2f\n", nome, a, g.Conexoes,
                g.Threads, g.Ms, g.Ms / pisoGrande.Ms, b, p.Conexoes, p.Threads, p.Ms, p.Ms / pisoPequeno.Ms,
                p.Statements > 0 ? g.Statements / p.Statements : 0.0);
    std::fflush(stdout);
  };
  linha("floor", pisoGrande, pisoPequeno);
  const QString so = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  for (const TMarketplace& m : marketplaces) {
    if (!so.isEmpty() && so.compare(QString::fromUtf8(m.Nome), Qt::CaseInsensitive) != 0) continue;
    const TResultado g = medir(m, kGrande);
    const TResultado p = medir(m, kPequeno);
    linha(m.Nome, g, p);
  }
  // Every import above stored its order (a failure ends the program): the
  // catalogue rows read per import are the EXPLAIN test's concern.
  return 0;
}
