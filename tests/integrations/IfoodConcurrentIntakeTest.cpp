// Two copies of the program polling one database (the "UPDATE" copy beside
// the old one, or two PCs on one server) take in the same iFood order at the
// same moment: one order, written once, announced and accepted once.
#include "IfoodFixture.h"
#include "support/EstadoTeste.h"

#include <QSqlQuery>
#include <QThread>
#include <condition_variable>
#include <mutex>

namespace {

// "COD|CODITEM|CODPAI|NOME|VALOR" of every item row, in COD order.
QStringList Itens() {
  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec("SELECT COD, CODITEM, CODPAI, NOME, VALOR FROM ifooddetmovimento ORDER BY COD");
  QStringList linhas;
  while (q.next())
    linhas << QString("%1|%2|%3|%4|%5")
                  .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString());
  return linhas;
}

}  // namespace

class IfoodDuasCopias : public IfoodTestBase {};

TEST_F(IfoodDuasCopias, TheSameOrderTakenInByTwoCopiesAtOnceIsWrittenAnnouncedAndAcceptedOnce) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('123', 'Pizza', 'P', 'N'), "
               "('501', 'Borda', 'C', 'N')");
  const QJsonObject pedido = PedidoCom(R"({"items":[{"externalCode":"123","name":"Pizza","quantity":1,
      "unitPrice":40,"optionsPrice":5,"price":45,"options":[{"externalCode":"501","name":"Borda","quantity":1,
      "unitPrice":5,"price":5}]}]})");

  // Both copies get their download at the same moment: the server answers
  // once both asked.
  std::mutex lock;
  std::condition_variable chegou;
  int pedidos = 0;
  Server->Handler("GET", "/order/v1.0/orders/ord-1", [&](const TRecordedRequest&) {
    std::unique_lock<std::mutex> l(lock);
    ++pedidos;
    chegou.notify_all();
    chegou.wait_for(l, std::chrono::seconds(10), [&] { return pedidos >= 2; });
    return TCannedReply{200, Texto(pedido)};
  });

  // The second copy: its own state and marketplace object, the same
  // database and the same window (so every announcement is counted).
  TEstadoTeste estado2;
  TAppContext ctx2{estado2, Janela, Plataformas, Conexoes, Cliente()};
  TIfood ifood2(ctx2);
  ifood2.EstadoIF().AccessToken.Definir("tok-atual");
  ifood2.EstadoIF().Conectado = true;

  const TEventoIF evento{"ev-1", "ord-1", "PLACED", "2024-03-06T13:05:09Z"};
  struct TResultado {
    bool Ok = false;
    TResultadoEntrada Importacao;
  } r1, r2;
  QThread* t1 = QThread::create([&] {
    r1.Importacao = Ifood->GetPedidoIF30("ord-1", evento);
    r1.Ok = r1.Importacao.Ok();
  });
  QThread* t2 = QThread::create([&] {
    r2.Importacao = ifood2.GetPedidoIF30("ord-1", evento);
    r2.Ok = r2.Importacao.Ok();
  });
  t1->start();
  t2->start();
  ASSERT_TRUE(t1->wait(60000));
  ASSERT_TRUE(t2->wait(60000));
  delete t1;
  delete t2;

  EXPECT_EQ(pedidos, 2) << "both copies downloaded the order";
  EXPECT_TRUE(r1.Ok) << r1.Importacao.Erro.toStdString();
  EXPECT_TRUE(r2.Ok) << r2.Importacao.Erro.toStdString();
  EXPECT_EQ(int(r1.Importacao.Novo()) + int(r2.Importacao.Novo()), 1);
  EXPECT_EQ(r1.Importacao.CodMov, r2.Importacao.CodMov);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  const QStringList itens = Itens();
  ASSERT_EQ(itens.size(), 2);
  const int cod = r1.Importacao.CodMov;
  const QStringList janela = Janela.Chamadas();
  EXPECT_EQ(janela.filter("AceitarPedido(").size(), 1) << janela.join('\n').toStdString();
  EXPECT_EQ(janela.filter(QString("AceitarPedido(%1,true)").arg(cod)).size(), 1);
  EXPECT_EQ(janela.filter("MostrarPedidoNovo(").size(), 1);

  // The order was accepted meanwhile; the event comes back to a copy: the
  // stored order, its STATUS and its item rows (the same COD values) stay.
  TestEnv::Sql("UPDATE ifoodmovimento SET STATUS='A'");
  const TResultadoEntrada again = ifood2.GetPedidoIF30("ord-1", evento);
  ASSERT_TRUE(again.Ok());
  EXPECT_FALSE(again.Novo());
  EXPECT_EQ(Itens(), itens);
  EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimento").toString(), "A");
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido(").size(), 1);
  EXPECT_EQ(Janela.Chamadas().filter("MostrarPedidoNovo(").size(), 1);
}
