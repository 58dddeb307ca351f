/*
 * Connects the order list's signals to the details panel, the logs window and the tray alerts, and
 * gives the list a way to read the shared state's database flag. Each group of connections is made
 * only when every pointer it needs is non-null, so a partly filled TPaineisPedidos wires only what
 * it can. The details panel also reports back: clearing its fields clears the list's selection and
 * zeroes the state's CodMovPlataforma, and each order it shows sets that field.
 */
#include "ui/OrderPanels.h"

#include "core/infra/Background.h"
#include "core/models/OrderDetails.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"
#include "ui/LogsWindow.h"
#include "ui/OrderDetailsPanel.h"
#include "ui/OrderListPanel.h"
#include "ui/TrayAlerts.h"

#include <memory>

void ConectarPaineisPedidos(const TPaineisPedidos& p) {
  TMainState* estado = p.Estado;
  // The lambda keeps the raw state pointer and reads BancoConectado with load() on every call, so
  // the state must outlive the list.
  if (p.Lista && estado) p.Lista->DefinirBancoConectado([estado] { return estado->BancoConectado.load(); });

  if (p.Lista && p.Detalhes) {
    TOrderDetailsPanel* detalhes = p.Detalhes;
    // Using detalhes as the context object drops these connections when the details panel is
    // destroyed.
    QObject::connect(p.Lista, &TOrderListPanel::PedidoSelecionado, detalhes,
                     [detalhes](int codMov) { detalhes->DetalhesPedido(codMov); });
    QObject::connect(p.Lista, &TOrderListPanel::PedidoSelecionadoSemBanco, detalhes,
                     [detalhes](int codMov) { detalhes->PedidoIndisponivel(codMov); });
    // A card that leaves the list takes its details (and the selection) with it.
    QObject::connect(p.Lista, &TOrderListPanel::PedidoRemovido, detalhes,
                     [detalhes](int codMov) { detalhes->PedidoRemovido(codMov); });
    TOrderListPanel* lista = p.Lista;
    QObject::connect(detalhes, &TOrderDetailsPanel::CamposLimpos, lista, [lista] { lista->LimparSelecao(); });
    // The details show only an order the list shows: another group lists
    // none of the one before, and a reloaded list keeps the selected card
    // only while it still lists it.
    QObject::connect(lista, &TOrderListPanel::GrupoTrocado, detalhes, [detalhes] { detalhes->LimparCampos(); });
    // After a reload, nothing happens with no selection (cod <= 0). If the selected order is gone,
    // the details clear. Otherwise the card is marked again without a new details request; for
    // example, cod 57 now in row 3 gets MarcarSelecionado(57).
    QObject::connect(lista, &TOrderListPanel::ListaCarregada, detalhes, [lista, detalhes] {
      const int cod = detalhes->CodMovSelecionado();
      if (cod <= 0) return;
      if (lista->Modelo()->Linha(cod) < 0) detalhes->LimparCampos();
      else lista->MarcarSelecionado(cod);
    });
  }
  if (p.Detalhes && p.Alertas) {
    TTrayAlerts* alertas = p.Alertas;
    QObject::connect(p.Detalhes, &TOrderDetailsPanel::PararSom, alertas, [alertas] { alertas->PlaySom({}, false); });
  }
  if (p.Detalhes && estado) {
    // The two text arguments of PedidoExibido are ignored; only the order code is stored.
    QObject::connect(p.Detalhes, &TOrderDetailsPanel::PedidoExibido, p.Detalhes,
                     [estado](int codMov, const QString&, const QString&) { estado->CodMovPlataforma = codMov; });
    // No order shown, none selected: the menu actions have nothing to act on.
    QObject::connect(p.Detalhes, &TOrderDetailsPanel::CamposLimpos, p.Detalhes,
                     [estado] { estado->CodMovPlataforma = 0; });
  }
  if (p.Lista && p.Logs) {
    TfrmLogs* logs = p.Logs;
    QObject::connect(p.Lista, &TOrderListPanel::MostrarLogs, logs, [logs] {
      logs->show();
      logs->raise();
    });
    // Without a registry the double click still opens the logs window, but nothing re-fetches the
    // JSON.
    if (TPlatformRegistry* plataformas = p.Plataformas) {
      QObject::connect(p.Lista, &TOrderListPanel::ConsultarJsonPedido, logs,
                       [logs, plataformas](const QString& codPedido, const QString& plataforma) {
                         // The shared pointer keeps the result alive for both lambdas: the work
                         // writes it and the completion callback, with logs as its context, shows
                         // it.
                         auto resultado = std::make_shared<TConsultaJsonResultado>();
                         TBackground::Run(
                             "ConsultarJsonPedido",
                             [=] { *resultado = ConsultarJsonPedido(*plataformas, codPedido, plataforma); }, logs,
                             [logs, resultado] { logs->MostrarConsultaJson(*resultado); });
                       });
    }
  }
}
