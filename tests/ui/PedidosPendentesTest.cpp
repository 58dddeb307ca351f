// The pending-orders window over the test database, offscreen.
#include "support/TestEnv.h"
#include "ui/PedidosPendentes.h"
#include "support/RecordingFakes.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Builds a 32×32 image filled with one colour and returns it encoded as PNG bytes in memory, for
// the picture columns of configplataformas.
QByteArray Png(const QColor& cor) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(cor);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// Fixture that inserts ifoodmovimento rows by hand and reads label texts out of the pending list's
// item widgets.
class PedidosPendentes : public TDatabaseTest {
protected:
  // Inserts one row and returns max(COD), which is the new row's COD as long as nothing else
  // inserts between the two statements.
  int Pedido(const QString& cod, const QString& curto, const QString& plat, const QString& status, int etapa,
             double valor, const QString& cliente, const QString& msg) {
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, CODPEDIDOCURTO, PLATAFORMA, STATUS, ETAPA, VALOR, CLIENTE, "
                 "MSGETAPA) values (:c, :cc, :p, :s, :e, :v, :cl, :m)",
                 {{":c", cod}, {":cc", curto}, {":p", plat}, {":s", status}, {":e", etapa}, {":v", valor},
                  {":cl", cliente}, {":m", msg}});
    return TestEnv::Valor("select max(COD) from ifoodmovimento").toInt();
  }
  // Returns "<sem name>" instead of failing when the row has no widget or no such label, so a
  // missing label shows in the assertion message.
  static QString Texto(QListWidget* lista, int linha, const char* nome) {
    QWidget* w = lista->itemWidget(lista->item(linha));
    auto* l = w ? w->findChild<QLabel*>(nome) : nullptr;
    return l ? l->text() : QString("<sem %1>").arg(nome);
  }
};

// Of the five rows inserted, the stage-5 one and the one with status "A" are not listed. The three
// listed appear newest first: am, dd, vs.
TEST_F(PedidosPendentes, ListsWaitingStagedOrdersAndAcceptsOnlyTheClickedValidatedOne) {
  // Pictures are stored on configplataformas row COD = 1. Afterwards the VS card shows an icon and
  // the AM card shows none.
  TestEnv::Sql("update configplataformas set IMAGEICONVS=:i, IMAGESTATUSPENDENTE=:s where COD=1",
               {{":i", Png(QColor("#1565C0"))}, {":s", Png(QColor("#F9A825"))}});
  const int vs = Pedido("vs-1", "1001", "VS", "P", 3, 1234.5, "Maria Souza", "Sem pagamentos no pedido");
  const int dd = Pedido("dd-77", "", "DD", "P", 4, 42, "João Lima", "Pedido validado com sucesso!");
  const int am = Pedido("am-9", "9", "AM", "P", 4, 10, "Ana", "Pedido validado com sucesso!");
  Pedido("vs-5", "5", "VS", "P", 5, 1, "Confirmado", "");
  Pedido("vs-a", "6", "VS", "A", 4, 1, "Aceito", "");

  TfrmPedidosPendentes frm(FabricaConexoesPadrao(), DeclaracoesPrograma());
  QList<int> selecionados, aceitos;
  frm.SelecionarPedido = [&](int cod) { selecionados << cod; };
  frm.AceitarPedido = [&](int cod) { aceitos << cod; };
  frm.show();
  frm.ListaPedidosPendentes("E");
  ASSERT_TRUE(frm.AguardarCargas());

  QListWidget* lista = frm.ListViewPedidosPendentes;
  ASSERT_EQ(lista->count(), 3);
  EXPECT_EQ(lista->item(0)->data(Qt::UserRole).toInt(), am);
  EXPECT_EQ(lista->item(1)->data(Qt::UserRole).toInt(), dd);
  EXPECT_EQ(lista->item(2)->data(Qt::UserRole).toInt(), vs);
  // dd has an empty short code, so its text falls back to the order id: "#dd-77".
  EXPECT_EQ(Texto(lista, 2, "Text3"), "#1001 - R$1,234.50");
  EXPECT_EQ(Texto(lista, 2, "Text1"), "Maria Souza");
  EXPECT_EQ(Texto(lista, 1, "Text3"), "#dd-77 - R$42.00");
  auto imagem = [&](int linha) { return lista->itemWidget(lista->item(linha))->findChild<QLabel*>("Image4"); };
  EXPECT_FALSE(imagem(2)->pixmap().isNull());  // VS has its icon
  EXPECT_TRUE(imagem(0)->pixmap().isNull());   // AM has none

  frm.grab().save(TestEnv::PastaCapturas() + "/od-pedidos-pendentes.png");

  // The stage-3 card: its reason, no accept button; the main list is asked
  // for the same order by COD.
  frm.ListViewPedidosPendentesItemClick(lista->item(2));
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(frm.MemoMensagemErroEtapa->toPlainText(), "Sem pagamentos no pedido");
  EXPECT_TRUE(frm.rcOK->isHidden());
  // The stage-4 card: the button accepts that very order.
  frm.ListViewPedidosPendentesItemClick(lista->item(1));
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_FALSE(frm.rcOK->isHidden());
  EXPECT_EQ(frm.btOK->text(), "Aceitar Pedido");
  frm.grab().save(TestEnv::PastaCapturas() + "/od-pedidos-pendentes-selecionado.png");
  // Each click asks for the order by its COD, in click order: vs first, then dd.
  EXPECT_EQ(selecionados, (QList<int>{vs, dd}));
  frm.btOK->click();
  // btOK accepts only the order selected last, dd, and hides the window.
  EXPECT_EQ(aceitos, QList<int>{dd});
  EXPECT_FALSE(frm.isVisible());
}

// Each SomPedidoPendente(true) plays Error.wav from the current directory again and stops the main
// sound. Two calls give two plays and two stops.
TEST_F(PedidosPendentes, AlarmRestartsEachTimeAndStopsTheNewOrderSound) {
  TfrmPedidosPendentes frm(FabricaConexoesPadrao(), DeclaracoesPrograma());
  QStringList tocados;
  int parados = 0;
  frm.TocarAlarme = [&](const QString& arq) { tocados << arq; };
  frm.PararSomPrincipal = [&] { ++parados; };
  frm.SomPedidoPendente(true);
  frm.SomPedidoPendente(true);
  EXPECT_EQ(tocados, QStringList(2, QDir::current().filePath("Error.wav")));
  EXPECT_EQ(parados, 2);
  // Without a card selected the button only closes the window.
  QList<int> aceitos;
  frm.AceitarPedido = [&](int cod) { aceitos << cod; };
  frm.show();
  frm.btOK->click();
  EXPECT_TRUE(aceitos.isEmpty());
  EXPECT_FALSE(frm.isVisible());
}

}  // namespace
