/*
 * Writes fixture data into the test database through the connection TestEnv gives. Png makes
 * distinct picture blobs, GravarFotos stores one in each picture column of the configplataformas
 * row with COD 1, and Pedido lays the caller's fields over default header fields and saves the
 * order through TOrderWriter, returning its CodMov.
 */
#include "support/OrderFixtures.h"

#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "support/TestEnv.h"


namespace OrderFixtures {

QByteArray Png(unsigned tag) {
  // A 2x2 red PNG; the bytes after its end mark tell pictures apart and are
  // ignored by decoders.
  static const QByteArray base = QByteArray::fromHex(
      "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001049444154789c63f8cfc000440c10"
      "0a001fee03fd8b5f14d40000000049454e44ae426082");
  // The tag's decimal digits follow the fixed bytes: tag 1 adds "1" and tag 12 adds "12", so
  // different tags give different blobs.
  return base + QByteArray::number(tag);
}

void GravarFotos() {
  const QStringList cols{"IMAGEICONIF", "IMAGEICONRP", "IMAGEICONDD", "IMAGEICONNE", "IMAGEICONAA",
                         "IMAGEICONDM", "IMAGEICONMP", "IMAGEICONUE", "IMAGEICONAD", "IMAGEICONPZ",
                         "IMAGEICONAF", "IMAGEICONVS", "IMAGEICONDI", "IMAGEICONMC", "IMAGEICONAM",
                         "IMAGEICONP10", "IMAGESTATUSAPROVADO", "IMAGESTATUSPENDENTE", "IMAGESTATUSREJEITADO",
                         "IMAGESTATUSPROCESSO", "IMAGESTATUSTRANSITO", "IMAGESTATUSPRONTO"};
  auto conn = TestEnv::Conexao();
  // Starts at 1 and goes up by one per column, so the 22 columns get tags 1 to 22 and no two of
  // them hold the same bytes.
  unsigned tag = 1;
  for (const QString& c : cols) {
    conn->Exec("UPDATE configplataformas SET " + c + "=:img WHERE COD=1", {{":img", Png(tag++)}});
  }
}

int Pedido(const QString& codPedido, const QString& plataforma, const QVariantMap& campos) {
  QVariantMap c{{"CLIENTE", "Cliente " + codPedido},
                {"VALOR", 10.0},
                {"STATUS", "P"},
                {"TIPOATENDIMENTO", "E"},
                {"CODPEDIDOCURTO", "C" + codPedido}};
  // QVariantMap::insert replaces a key that is already there, so campos {"STATUS","C"} overrides
  // the default 'P'; keys that are not among the defaults are added.
  for (auto it = campos.cbegin(); it != campos.cend(); ++it) c.insert(it.key(), it.value());
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  d.Cabecalho = c;
  return w.GravarPedido(codPedido, plataforma, d).CodMov;
}

}  // namespace OrderFixtures
