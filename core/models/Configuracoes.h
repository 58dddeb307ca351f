#pragma once
// What the settings window loads and saves: the general tab's alarm and
// delivery/pickup times, and every field each marketplace declares for its
// page (TPaginaConfig): Setup.ini switches, configplataformas columns and
// the code's own configplataforma row.
#include "core/app/Platforms.h"
#include "core/infra/Connection.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

class TMainState;
class TPlatformRegistry;

struct TConfiguracoes {
  bool AlarmePedido = false;              // Setup.ini [GERAL] HABILITARALARMEPEDIDO
  int TempoEntrega = 0, TempoBuscar = 0;  // both shown from, and saved into, TEMPODELIVERY
  // Each marketplace field's value by its object name: text as typed (a
  // ciphered field in clear), a check box's as "S" or "N".
  std::map<QString, QString> Campos;

  QString Valor(const QString& campo) const {
    const auto it = Campos.find(campo);
    return it == Campos.end() ? QString() : it->second;
  }
  bool Ligado(const QString& campo) const { return Valor(campo) == "S"; }
};

// A code's settings page, with the code and the marketplace's name.
struct TPaginaPlataforma {
  QString Codigo;
  QString Nome;
  TPaginaConfig Pagina;
};
using TPaginasConfig = std::vector<TPaginaPlataforma>;

namespace TConfiguracoesPlataformas {

// The pages the codes declare, in their places (codes without a page left out).
TPaginasConfig Paginas(const QStringList& codigos, const TDeclaracoesPlataformas& declaracoes);

// Reads everything the pages show (a connection from banco).
TConfiguracoes Carregar(const TPaginasConfig& paginas, IConnectionFactory& banco);
// Saves it whole: the database rows in one transaction, then Setup.ini; on a
// database error nothing is changed and the error is thrown. Afterwards the
// state and the marketplaces are reloaded, so the new store ids, logins and
// tokens are used at once.
void Salvar(const TConfiguracoes& c, const TPaginasConfig& paginas, TMainState& estado,
            TPlatformRegistry& plataformas, IConnectionFactory& banco);

}  // namespace TConfiguracoesPlataformas
