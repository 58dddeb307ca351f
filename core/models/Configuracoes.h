#pragma once
// What the settings window loads and saves: the platform switches of
// Setup.ini and the store ids, logins and tokens of configplataformas and of
// the Delivery Direto row of configplataforma.
#include "core/infra/Connection.h"

#include <QString>
#include <functional>
#include <vector>

class TMainState;
class TPlatformRegistry;

struct TConfiguracoes {
  // Setup.ini switches ("S"/"N"), in the order they are written.
  bool AlarmePedido = false, HabilitarIF = false, PollingExclusivoIF = false, HabilitarDD = false,
       HabilitarDM = false, HabilitarMP = false, HabilitarAA = false, HabilitarUE = false, HabilitarAD = false,
       HabilitarAF = false, HabilitarVS = false, HabilitarDI = false, HabilitarMC = false,
       ChecagemComandasMC = false;
  QString TimerChecagemComandasMC;
  // configplataformas
  QString IdLojaIF, LoginIF, SenhaIF;
  int TempoEntrega = 0, TempoBuscar = 0;  // both shown from, and saved into, TEMPODELIVERY
  QString TokenAA, LoginDM, SenhaDM, IdLojaUE, EmailMP, SenhaMP;  // SenhaMP in clear here
  QString TokenAD, IdLojaAD, LoginAF, SenhaAF, IdLojaVS, IdLojaDI, IdClientDI, ClientSecretDI, IdLojaMC;
  // configplataforma "DD"
  QString IdLojaDD, LoginDD, SenhaDD;
};

namespace TConfiguracoesPlataformas {

// The Setup.ini switches with their section and key, for loading and saving.
struct TChave {
  const char* Secao;
  const char* Chave;
  bool TConfiguracoes::*Campo;
};
const std::vector<TChave>& Chaves();

// Reads everything the window shows (a connection from banco).
TConfiguracoes Carregar(IConnectionFactory& banco = FabricaConexoesPadrao());
// Saves it whole: both database rows in one transaction, then Setup.ini; on a
// database error nothing is changed and the error is thrown. Afterwards the
// state and the marketplaces are reloaded, so the new store ids, logins and
// tokens are used at once.
void Salvar(const TConfiguracoes& c, TMainState& estado, TPlatformRegistry& plataformas,
            IConnectionFactory& banco = FabricaConexoesPadrao());

}  // namespace TConfiguracoesPlataformas
