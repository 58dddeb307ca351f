#pragma once
// The main window's connection pictures and the marketplaces' own store
// controls hosted beside them: each registered code's pair of pictures (as
// its declaration places and names them), the store panel a code declares
// (opened by a click on its pictures) and the callout over a code's
// disconnected picture. What a code shows and does comes from its
// IControlesPlataforma; nothing here names a marketplace.
#include "core/app/Capabilities.h"

#include <QHash>
#include <QObject>
#include <optional>
#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QWidget;
class TPainelLoja;
class TPlatformRegistry;

// The first code's controls (in code order) that declare recurso; null when
// none does.
IControlesPlataforma* ControlesCom(const TPlatformRegistry& plataformas, bool TControlesPlataforma::*recurso);

class TBarraConexoes : public QObject {
  Q_OBJECT
public:
  struct THospedagem {
    QWidget* Janela = nullptr;   // the store panels float over it
    QWidget* Central = nullptr;  // the pictures' and the callouts' parent
    QHBoxLayout* Rodape = nullptr;
    // Whether a card waits for the operator (no callout over it).
    std::function<bool()> CartaoAberto;
    // Names an error to the operator.
    std::function<void(const QString&)> Erro;
    // Asks the operator (titulo, texto naming the store); onSim runs on "Sim".
    // "Não" is the default answer. Without it nothing is asked.
    std::function<void(const QString& titulo, const QString& texto, std::function<void()> onSim)> Perguntar;
  };
  TBarraConexoes(TPlatformRegistry& plataformas, const THospedagem& hospedagem);

  // Shows a code's connected or disconnected picture.
  void MostrarConexao(const QString& codigo, bool conectado);
  // The picture as the marketplace answers (its token, and its store).
  void AtualizarConexao(const QString& codigo);
  // After a token call of the code: its store panel and its callout.
  void AposToken(const QString& codigo);
  // The code's store may have changed: its panel's label and its picture.
  void AtualizarLoja(const QString& codigo);
  // The floating panels and callouts hidden (the window's start).
  void EsconderFlutuantes();

protected:
  bool eventFilter(QObject* obj, QEvent* event) override;

private:
  struct TLoja {
    QString Codigo;
    TControlesPlataforma Declarado;
    TPainelLoja* Painel = nullptr;
    QLabel* Aviso = nullptr;
    bool SobOMouse = false;
    QString Nome;  // the marketplace's name
    // What the operator's last switch asked for, until the store's state comes back.
    std::optional<bool> Pedido;
  };
  void CriarImagens();
  void CriarLoja(TLoja& loja);
  TLoja* Loja(const QString& codigo);
  // The code's controls as the registry holds them now (a marketplace may be
  // registered again); null when it has none.
  IControlesPlataforma* Controles(const TLoja& loja) const;
  void AbrirPainel(TLoja& loja, int acimaDoFim);
  void LigarLoja(TLoja& loja, bool ligado);
  void EnviarLoja(TLoja& loja, bool ligado);
  void AtualizarAviso(TLoja& loja);
  void PosicionarAviso(TLoja& loja);

  TPlatformRegistry& FPlataformas;
  THospedagem FHospedagem;
  std::map<QString, std::pair<QLabel*, QLabel*>> FImagens;  // code -> connected, disconnected
  QHash<QString, QString> FTextosConectado;                 // the connected picture's own text
  std::vector<TLoja> FLojas;
};
