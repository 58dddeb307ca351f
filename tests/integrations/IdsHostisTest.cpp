// Order ids a marketplace sends with quotes, blanks, slashes, parent folders,
// query and fragment marks and non-ASCII letters: Meu Pedido and AMO Delivery
// take each order in once under its exact id, ask for it and accept it at its
// own encoded address, and keep its JSON file inside the log folder.
#include "core/app/State.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/meupedido/MeuPedido.h"
#include "support/FakeHttp.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Arrays and objects are serialized as compact JSON text; any other value goes through toObject,
// which Qt turns into an empty object, so it serializes as "{}".
std::string Json(const QJsonValue& v) {
  return (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
      .toJson(QJsonDocument::Compact)
      .toStdString();
}

// The amounts agree with each other: subtotal 30 + delivery fee 5 - discount 0 = total 35, and the
// cash value is 35 as well.
QJsonObject PedidoMP(const QString& id) {
  return QJsonObject{{"id", id}, {"shortReference", "12"}, {"createdDate", "2024-03-05T14:07:09"},
                     {"deliveryType", "E"}, {"customer", QJsonObject{{"id", "c1"}, {"name", "Ana"}}},
                     {"subtotal", 30}, {"deliveryFee", 5}, {"discount", 0}, {"total", 35},
                     {"payment", QJsonObject{{"paymentForm", "Dinheiro"}, {"external_code", "DIN"}, {"cashValue", 35}}},
                     {"items", QJsonArray{QJsonObject{{"name", "Pizza"}, {"externalCode", "10"}, {"price", 30},
                                                      {"quantity", 1}}}}};
}

// The amounts agree with each other: products 20 + delivery tax 5 - discount 0 = order total 25.
QJsonObject PedidoAD(const QString& id) {
  return QJsonObject{{"_id", id}, {"order", 77}, {"status", "new"}, {"created_at", "2024-03-05T14:07:09.000Z"},
                     {"delivery_type", "delivery"}, {"user", QJsonObject{{"_id", "u1"}, {"name", "Ana"}}},
                     {"total_delivery_tax", 5}, {"total_products", 20}, {"total_discount", 0}, {"total_order", 25},
                     {"payment_method", QJsonObject{{"name", "Dinheiro"}, {"ref", "DIN"}}},
                     {"products", QJsonArray{QJsonObject{{"name", "Pizza"}, {"price", 20}, {"qnt", 1}, {"ref", "10"}}}}};
}

// Every id carries something an address gives meaning to: a quote and a blank, slashes with parent
// segments, query and fragment marks, non-ASCII letters, a literal percent sequence that must stay
// as typed, and three dots, which name no folder.
const QString Ids[] = {"mp \"1'", "a/../../b", "ped?x=1#frag", "pedido-ção-ü", "%2F", "..."};
// Ids that would be read as the current or the parent folder: no address
// reaches them, so nothing is asked for, stored or accepted.
const QString IdsPasta[] = {"..", "."};

// Members are built in declaration order, so Server, Estado, Janela and Plataformas all exist
// before Contexto takes them.
class IdsHostis : public TDatabaseTest {
protected:
  // SemBanco() returning true means no database is available; the setup then stops before writing
  // any setting.
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Work->Setup("CONFIG", "FUSO", "-03:00");
  }

  // Both marketplaces' addresses on the fake server.
  void Enderecos(TMeuPedido& mp, TAmoDelivery& ad) {
    // Both bases point at the same fake server. AMO Delivery's base adds "/api/" and a store id,
    // so its routes become /api/establishments/loja-9/orders/...
    const QString url = Server.Url();
    mp.ConfigMP().Alterar([&](TConfiguracaoMeuPedido& s) { s.UrlBaseMP = url; });
    ad.ConfigAD().Alterar([&](TConfiguracaoAmoDelivery& s) {
      s.UrlBaseAD = url + "/api/";
      s.IdLojaAD = "loja-9";
    });
  }

  // The request targets the server received whose decoded path is `path`.
  std::vector<std::string> Alvos(const std::string& method, const std::string& path) {
    // Server.Requests matches on the decoded path, and Target is the text as it was sent, so
    // callers can check how the id was encoded.
    std::vector<std::string> r;
    for (const auto& q : Server.Requests(method, path)) r.push_back(q.Target);
    return r;
  }

  TFakeHttp Server;
  TEstadoTeste Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  TAppContext Contexto{Estado, Janela, Plataformas, FabricaConexoesPadrao(), Server};
};

}  // namespace

TEST_F(IdsHostis, EachOrderIsTakenInOnceUnderItsIdAndAskedForAndAcceptedAtItsOwnAddress) {
  // The folder ids are listed alongside the others, so both platforms are offered them and have to
  // skip them.
  QJsonArray listaMP, docsAD;
  QStringList todos;
  for (const QString& id : Ids) todos << id;
  for (const QString& id : IdsPasta) todos << id;
  for (const QString& id : todos) {
    listaMP.append(QJsonObject{{"id", id}, {"status", "RECEIVED"}});
    docsAD.append(QJsonObject{{"_id", id}, {"status", "new"}});
    const std::string p = id.toStdString();
    // Replies are registered under the decoded path of every id, folder ids included. If an id
    // were sent without encoding, its request would not land on its own route.
    Server.Responder("GET", "/orders/" + p, {200, Json(PedidoMP(id))});
    Server.Responder("POST", "/orders/status/" + p + "/approve", {200, "{}"});
    Server.Responder("GET", "/api/establishments/loja-9/orders/" + p, {200, Json(PedidoAD(id))});
    Server.Responder("PUT", "/api/establishments/loja-9/orders/" + p + "/status", {204, ""});
  }
  Server.Responder("GET", "/orders/pooling", {200, Json(listaMP)});
  Server.Responder("GET", "/api/establishments/loja-9/orders", {200, Json(QJsonObject{{"docs", docsAD}})});

  TMeuPedido mp(Contexto);
  TAmoDelivery ad(Contexto);
  Enderecos(mp, ad);
  mp.EstadoMP().Token.Definir("tok-mp");
  ad.EstadoAD().Token.Definir("tok-ad");
  // Polling twice hands every order over a second time. The one-row checks below then prove that a
  // repeated offer adds no second row.
  for (int vez = 0; vez < 2; ++vez) {
    mp.Polling("MP");
    ad.Polling("AD");
  }

  for (const QString& id : Ids) {
    SCOPED_TRACE(id.toStdString());
    const std::string p = id.toStdString();
    for (const char* plat : {"MP", "AD"})
      EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO=:c AND PLATAFORMA=:p AND STATUS='P'",
                                {{":c", id}, {":p", QString(plat)}}),
                1)
          << plat;
    // Asked for once each, at an address whose only separators are the route's.
    for (const auto& [alvos, prefixo] :
         {std::pair{Alvos("GET", "/orders/" + p), std::string("/orders/")},
          std::pair{Alvos("GET", "/api/establishments/loja-9/orders/" + p), std::string("/api/establishments/loja-9/orders/")}}) {
      // Exactly one GET reaches each order route. On failure, every recorded request is printed as
      // method, raw target and decoded path.
      ASSERT_EQ(alvos.size(), 1u) << [&] {
        std::string r;
        for (const auto& q : Server.Requests()) r += q.Method + " " + q.Target + " -> " + q.Path + "\n";
        return r;
      }();
      // The target is cut after the route prefix. For "a/../../b", any raw slash, quote, blank,
      // '?' or '#' left in that rest would mean the id was not encoded.
      const std::string resto = alvos[0].substr(prefixo.size());
      EXPECT_EQ(resto.find_first_of("/?#\"' "), std::string::npos) << alvos[0];
    }
    const int codMP = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA='MP'",
                                     {{":c", id}}).toInt();
    const int codAD = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA='AD'",
                                     {{":c", id}}).toInt();
    // The row's COD is streamed into the failure message to show which stored order the refused
    // action belonged to.
    EXPECT_TRUE(mp.Acao("MP", "APPROVE", id).Ok) << codMP;
    EXPECT_TRUE(ad.Acao("AD", "CONFIRMED", id).Ok) << codAD;
    EXPECT_EQ(Server.Requests("POST", "/orders/status/" + p + "/approve").size(), 1u);
    EXPECT_EQ(Server.Requests("PUT", "/api/establishments/loja-9/orders/" + p + "/status").size(), 1u);
  }
  // Two platforms times six ids gives 12 rows; the folder ids add none.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 2 * int(std::size(Ids)));

  for (const QString& id : IdsPasta) {
    SCOPED_TRACE(id.toStdString());
    // A folder id has no address to send to, so the action must fail. The log check below makes
    // sure that failure was recorded rather than passing silently.
    EXPECT_FALSE(mp.Acao("MP", "APPROVE", id).Ok);
    EXPECT_FALSE(ad.Acao("AD", "CONFIRMED", id).Ok);
    for (const char* plat : {"MP", "AD"})
      EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO=:c AND PLATAFORMA=:p", {{":c", id}, {":p", QString(plat)}}), 1)
          << plat << ": the refusal is logged";
  }
  // No request reached anything but the order routes (not the store, not the root).
  for (const auto& r : Server.Requests()) {
    // rfind(prefix, 0) == 0 is a starts-with test, so only the two list routes and the paths under
    // the order prefixes count.
    const bool rota = r.Path == "/orders/pooling" || r.Path == "/api/establishments/loja-9/orders" ||
                      r.Path.rfind("/orders/", 0) == 0 || r.Path.rfind("/api/establishments/loja-9/orders/", 0) == 0;
    EXPECT_TRUE(rota) << r.Method << " " << r.Target;
  }

  // Every JSON file stays inside the log folder.
  const QString pasta = QDir(Work->Path() + "/JsonLog").canonicalPath();
  int arquivos = 0;
  // Every file under the work folder is visited. canonicalFilePath resolves ".." and links, so a
  // name built from "a/../../b" would show up outside the JsonLog folder.
  QDirIterator it(Work->Path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = QFileInfo(it.next()).canonicalFilePath();
    if (!f.endsWith(".txt")) continue;
    ++arquivos;
    EXPECT_TRUE(f.startsWith(pasta + "/")) << f.toStdString();
  }
  // 2 * (6 - 1) = 10: each platform may leave one of the six ids without a file, and the test
  // still passes.
  EXPECT_GE(arquivos, 2 * (int(std::size(Ids)) - 1));
}
