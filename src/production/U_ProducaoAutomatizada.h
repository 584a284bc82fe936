#pragma once

#include <QDialog>

namespace korva {

// The operator's console of the automated packing line. For now the window itself, without its
// controls and reading thread.
class TF_ProducaoAutomatizada : public QDialog {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;
};

// The library-wide reference to the window while it exists.
extern TF_ProducaoAutomatizada* F_ProducaoAutomatizada;

} // namespace korva
