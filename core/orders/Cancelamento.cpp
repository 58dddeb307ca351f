#include "core/orders/Cancelamento.h"

#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"

#include <optional>

namespace TCancelamento {

namespace {

const std::vector<TOpcaoCancelamento>& Motivos() {
  static const std::vector<TOpcaoCancelamento> l{{"Falta itens", {}},
                                                 {"Cozinha fechada", {}},
                                                 {"Cliente ligou cancelando", {}},
                                                 {"Restaurante muito ocupado", {}},
                                                 {"Não pode completar a nota do cliente", {}},
                                                 {"Outros", {}}};
  return l;
}

const std::vector<TOpcaoCancelamento>& TiposAmo() {
  static const std::vector<TOpcaoCancelamento> l{{"Cliente cancelou", "client"},
                                                 {"Estabelecimento cancelou", "establishment"},
                                                 {"Administrador cancelou", "admin"}};
  return l;
}

const std::vector<TOpcaoCancelamento>& MotivosIfood() {
  static const std::vector<TOpcaoCancelamento> l = [] {
    const std::pair<const char*, const char*> itens[] = {
        {"501", "PROBLEMAS DE SISTEMA"},
        {"502", "PEDIDO EM DUPLICIDADE"},
        {"503", "ITEM INDISPONÍVEL"},
        {"504", "RESTAURANTE SEM MOTOBOY"},
        {"505", "CARDÁPIO DESATUALIZADO"},
        {"506", "PEDIDO FORA DA ÁREA DE ENTREGA"},
        {"507", "CLIENTE GOLPISTA / TROTE"},
        {"508", "FORA DO HORÁRIO DO DELIVERY"},
        {"509", "DIFICULDADES INTERNAS DO RESTAURANTE"},
        {"511", "ÁREA DE RISCO"},
        {"512", "RESTAURANTE ABRIRÁ MAIS TARDE"},
        {"513", "RESTAURANTE FECHOU MAIS CEDO"}};
    std::vector<TOpcaoCancelamento> v;
    for (const auto& [codigo, texto] : itens)
      v.push_back({QString::fromUtf8(codigo) + "\t" + QString::fromUtf8(texto), QString::fromUtf8(codigo)});
    return v;
  }();
  return l;
}

const std::vector<TOpcaoCancelamento>& MotivosOpenDelivery() {
  // "Dificuldades internas do restaurante" is sent as the code the Open
  // Delivery reasons define; a misspelt code would be refused.
  static const std::vector<TOpcaoCancelamento> l{
      {"Questão sistêmica", "SYSTEMIC_ISSUES"},
      {"Inscrição duplicada", "DUPLICATE_APPLICATION"},
      {"Item não disponível", "UNAVAILABLE_ITEM"},
      {"Restaurante sem entrega", "RESTAURANT_WITHOUT_DELIVERY_MAN"},
      {"Menu desatualizado", "OUTDATED_MENU"},
      {"Encomenda fora da área de entrega", "ORDER_OUTSIDE_THE_DELIVERY_AREA"},
      {"Cliente bloqueado", "BLOCKED_CUSTOMER"},
      {"Fora do horário de entrega", "OUTSIDE_DELIVERY_HOURS"},
      {"Dificuldades internas do restaurante", "INTERNAL_DIFFICULTIES_OF_THE_RESTAURANT"},
      {"Área de risco", "RISK_AREA"}};
  return l;
}

// A copy: the list is built on each call.
std::optional<TOpcaoCancelamento> Opcao(const QString& plataforma, int indice) {
  const std::vector<TOpcaoCancelamento> l = CarregarListaOpcoes(ListaDaPlataforma(plataforma));
  if (indice < 0 || indice >= int(l.size())) return std::nullopt;
  return l[size_t(indice)];
}

}  // namespace

std::vector<TOpcaoCancelamento> CarregarListaOpcoes(const QString& tipoLista) {
  if (tipoLista == "MOTIVOS") return Motivos();
  if (tipoLista == "TIPOSCANCELAMENTO") return TiposAmo();
  if (tipoLista == "CANCELAMENTOIF") return MotivosIfood();
  if (tipoLista == "CANCELAMENTOOD") return MotivosOpenDelivery();
  return {};
}

QString ListaDaPlataforma(const QString& plataforma) {
  if (plataforma == TPlataforma::UberEats) return "MOTIVOS";
  if (plataforma == TPlataforma::AmoDelivery) return "TIPOSCANCELAMENTO";
  if (plataforma == TPlataforma::IFood) return "CANCELAMENTOIF";
  return "CANCELAMENTOOD";
}

bool MotivoVisivel(const QString& plataforma, const QString& razao) {
  if (plataforma == TPlataforma::UberEats) return razao == "Outros";
  return plataforma == TPlataforma::AmoDelivery || plataforma == TPlataforma::VorselDelivery ||
         plataforma == TPlataforma::MisterCheff;
}

TDecisaoCancelamento Decidir(const TPedidoCancelamento& p) {
  TDecisaoCancelamento d;
  const bool cancelar = p.Acao == "CANCEL";
  const std::optional<TOpcaoCancelamento> opcao = Opcao(p.Plataforma, p.Razao);
  TChamadaCancelamento c;
  c.Plataforma = p.Plataforma;
  c.CodPedido = p.CodPedido;

  if (p.Plataforma == TPlataforma::AmoDelivery && cancelar) {
    if (!opcao) {
      d.Mensagem = "Tipo de cancelamento não selecionado!";
    } else if (p.Motivo.length() <= 5) {
      d.Mensagem = "Motivo deve ser maior do que 5 caracteres!";
    } else {
      c.Motivo = p.Motivo;        // Razao
      c.Codigo = opcao->Codigo;   // TipoCancelamento
      d.Chamada = c;
    }
  } else if (p.Plataforma == TPlataforma::IFood && cancelar) {
    if (!opcao) {
      d.Mensagem = "Tipo de cancelamento não selecionado!";
    } else {
      c.Codigo = opcao->Texto.left(3).trimmed();
      c.Motivo = opcao->Texto.mid(3, 30).trimmed();
      d.Chamada = c;
    }
  } else if ((p.Plataforma == TPlataforma::VorselDelivery || p.Plataforma == TPlataforma::MisterCheff) && cancelar) {
    const QString razao = opcao ? opcao->Codigo : QString();
    if (p.Motivo.isEmpty()) {
      d.Mensagem = "Motivo não pode ser vazio!";
    } else if (razao.isEmpty()) {
      d.Mensagem = "Razão do cancelamento não selecionado!";
    } else {
      c.Motivo = p.Motivo;
      c.Codigo = razao;
      c.Modo = "MANUAL";
      c.MarcarCancelado = true;
      d.Chamada = c;
    }
  } else if (p.Plataforma == TPlataforma::DeliveryMuch) {
    if (p.Motivo.length() > 10) {
      c.Motivo = p.Motivo;
      d.Chamada = c;
    }
  }
  return d;
}

TResultadoAcao Executar(IPlatformEntryPoints& plataformas, const TChamadaCancelamento& c, int codMov) {
  TResultadoAcao r = plataformas.Cancelar(c.Plataforma, c.CodPedido, c.Motivo, c.Codigo, c.Modo);
  if (!r.Ok) {
    GravarLogSeguro(c.CodPedido,
                    "Cancelamento de Pedido | Não realizado: " + (r.Mensagem.isEmpty() ? QString("sem resposta") : r.Mensagem.left(300)),
                    r.StatusCode ? QString::number(r.StatusCode) : QString(), c.Plataforma);
    return r;
  }
  if (c.MarcarCancelado && codMov > 0) {
    try {
      AtualizarStatusPedidoBanco(codMov, TStatusPedido::Rejeitado, "CANCELLED");
    } catch (const std::exception& e) {
      // The marketplace took it: that is not a failed cancellation.
      GravarLogSeguro(c.CodPedido, "Cancelamento de Pedido | Cancelado na plataforma, não marcado no banco: " +
                                       QString::fromUtf8(e.what()),
                      QString::number(r.StatusCode), c.Plataforma);
      r.Mensagem = CanceladoSemMarcar;
    }
  }
  return r;
}

const QString CanceladoSemMarcar = QString::fromUtf8(
    "O pedido foi cancelado na plataforma, mas não foi marcado como cancelado no banco de dados.");

bool AtualizarStatusPedidoBanco(int codIfoodMovimento, const QString& statusSigla, const QString& statusNome) {
  auto conn = TConnection::CreateConnection(IPServer());
  return conn->ExecAffected("update ifoodmovimento set STATUS=:s, STATUSIFOOD=:n where COD=:c",
                            {{":s", statusSigla}, {":n", statusNome}, {":c", codIfoodMovimento}}) > 0;
}

void DeletarPedido(int codMov) {
  auto conn = TConnection::CreateConnection(IPServer());
  conn->BeginTransaction();
  try {
    conn->Exec("delete from ifoodmovimento where COD=:c", {{":c", codMov}});
    conn->Exec("delete from ifooddetmovimento where CODMOV=:c", {{":c", codMov}});
    conn->Exec("delete from ifoodpagamentos where CODMOV=:c", {{":c", codMov}});
    conn->Commit();
  } catch (...) {
    conn->Rollback();
    throw;
  }
}

void MarcarIntegrado(int codMov) {
  auto conn = TConnection::CreateConnection(IPServer());
  conn->Exec("update ifoodmovimento set STATUS='C' where COD=:c", {{":c", codMov}});
}

}  // namespace TCancelamento
