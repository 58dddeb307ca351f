// The customer name cut to 44 characters by Delivery Direto (admin API and
// the legacy order service) and Aiqfome: a character outside the basic plane
// (an emoji) across the cut is left out whole, never stored as half of it.
#include "core/infra/Clock.h"
#include "core/app/State.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Compact JSON decoded from UTF-8, so the emoji reaches the importers as one surrogate pair inside
// a QString.
QString Texto(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Database fixture that also owns the recording window, the platforms and a context built from
// them; each case's importer is constructed on that context.
class NomeClienteCortado : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    // Without a database nothing below is written.
    if (SemBanco()) return;
    Work->Setup("CONFIG", "FUSO", "-03:00");
    Work->Instalacao("AIQFOME", "URLBASE", "http://127.0.0.1:1/");
    // Catalogue product '100', the item code that every case's order uses.
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N')");
  }
public:
  TEstadoTeste Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  // Declared after Estado, Janela and Plataformas, so those members are constructed before the
  // context that takes them.
  TAppContext Contexto{Estado, Janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
};

TEST_F(NomeClienteCortado, AnEmojiAcrossTheCutIsLeftOutWhole) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  // The first name a42, a blank and the emoji make a full name of 42 + 1 + 2 = 45 UTF-16 units. A
  // cut at 44 would keep only the emoji's first unit, so the expected text is a42 and the blank,
  // 43 units.
  const QString a42(42, 'a');
  // For the legacy service the name is a43 followed by the emoji, again 45 units; the emoji is
  // dropped whole and a43 is expected.
  const QString a43(43, 'a');
  struct Caso {
    const char* nome;
    const char* plataforma;
    const char* codPedido;
    // Builds the marketplace's importer on the fixture's context and returns ImportarJson's
    // result, which the loop asserts before reading the row.
    std::function<bool(NomeClienteCortado&)> importar;
    QString esperado;
  };
  const Caso casos[] = {
      {"Delivery Direto", "DD", "31",
       [&](NomeClienteCortado& t) {
         TDeliveryDireto dd(t.Contexto);
         const QJsonObject pedido{
             {"id", 31},
             {"created", "2024-03-06T15:42:10.000-03:00"},
             {"type", "TAKEOUT"},
             {"customer", QJsonObject{{"firstName", a42}, {"lastName", emoji + "z"}}},
             {"total", QJsonObject{{"total", QJsonObject{{"value", 1000}}}}},
             {"items", QJsonArray{QJsonObject{{"id", 1}, {"name", "Pizza"}, {"customCode", "100"}, {"amount", 1},
                                              {"price", QJsonObject{{"value", 1000}}}}}},
             {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}},
             {"isOnlinePayment", false}};
         return dd.ImportarJson("DD", "TESTE1", Texto(pedido), {});
       },
       a42 + ' '},
      {"Delivery Direto, legacy order service", "DD", "555",
       [&](NomeClienteCortado& t) {
         TDeliveryDireto dd(t.Contexto);
         // Wraps a body in the legacy service's reply envelope; both the order and its items
         // travel this way.
         auto envelope = [](const QJsonValue& corpo) {
           return Texto(QJsonObject{{"wspdv-response", QJsonObject{{"response-body", corpo}}}});
         };
         const QString pedido = envelope(QJsonObject{
             {"codPedido", 555}, {"nome", a43 + emoji}, {"numTelefone", "98765-4321"}, {"clienteNovo", true},
             {"dataPedido", "2024-03-06T22:10:00"}, {"togo", false}, {"vlrTaxa", 0}, {"vlrPratos", 10},
             {"vlrTotal", 10}, {"vlrDesconto", 0},
             {"pagamentos", QJsonObject{{"descricaoFormaPagto", "Dinheiro"}, {"codFormaPagto", "DIN"}, {"valor", 10}}}});
         // The items go as ImportarJson's second text, the order as its first.
         const QString itens = envelope(QJsonObject{
             {"item", QJsonArray{QJsonObject{{"sequencia", 1}, {"codProdutoPdv", "100"}, {"descricao", "Pizza"},
                                             {"vlrUnitLiq", 10}, {"quantidade", 1}}}}});
         return dd.ImportarJson("DD", "LEGADO", pedido, itens);
       },
       a43},
      {"Aiqfome", "AF", "1001",
       [&](NomeClienteCortado& t) {
         TAiqfome af(t.Contexto);
         const QJsonObject pedido{
             {"id", 1001}, {"is_read", false}, {"is_cancelled", false}, {"created_at", "2024-03-05T14:07:09"},
             {"is_pickup", true},
             {"user", QJsonObject{{"name", a42}, {"surname", emoji + "z"}}},
             {"payment_method", QJsonObject{{"total", 10}, {"name", "Dinheiro"}}},
             {"items", QJsonArray{QJsonObject{{"sku", "100"}, {"name", "Pizza"}, {"unit_value", 10}, {"quantity", 1}}}}};
         // The AF order is read from under a top-level "data" key.
         return af.ImportarJson("AF", "TESTE", Texto(QJsonObject{{"data", pedido}}), {});
       },
       a42 + ' '},
  };
  for (const Caso& c : casos) {
    // Names the failing case in every failure message of this pass.
    SCOPED_TRACE(c.nome);
    // Stops at the first failed import, since the row read next would not exist.
    ASSERT_TRUE(c.importar(*this));
    // Looked up by both order code and platform code, as each case stores its own pair.
    const QString cliente =
        TestEnv::Valor("select CLIENTE from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA=:p",
                       {{":c", QString(c.codPedido)}, {":p", QString(c.plataforma)}})
            .toString();
    // Compared as std::string so a mismatch prints the text of both names.
    EXPECT_EQ(cliente.toStdString(), c.esperado.toStdString());
  }
}

}  // namespace
