#pragma once
// The energy balance of one completed cycle, in kWh per metre of building length (the section
// is two-dimensional). Every flow is counted positive into the ground:
//   storageChange = source + floor + outdoorSurface + bottom + left + right + solar + geothermal
//                   + walls + residual
// so the residual is what the scheme neither stores nor carries across a boundary: zero to
// round-off for a conservative scheme. `outdoorSurface` is what the air gives the surface
// outside the walls, `solar` the sun that surface absorbs, `geothermal` a bottom's prescribed
// flux. `walls` is the heat a wall treatment creates in the ground (zero when the walls are
// faces that only carry heat across).

struct CEnergyBalance {
    double sourceKwh = 0.0;
    double floorKwh = 0.0;
    double outdoorSurfaceKwh = 0.0;
    double bottomKwh = 0.0;
    double leftKwh = 0.0;
    double rightKwh = 0.0;
    double solarKwh = 0.0;
    double geothermalKwh = 0.0;
    double wallsKwh = 0.0;
    double storageChangeKwh = 0.0;
    double residualKwh = 0.0;

    // The residual from the other terms.
    void CloseResidual() {
        residualKwh = storageChangeKwh -
                      (sourceKwh + floorKwh + outdoorSurfaceKwh + bottomKwh + leftKwh + rightKwh + solarKwh +
                       geothermalKwh + wallsKwh);
    }
    bool operator==(const CEnergyBalance&) const = default;
};

// The terms in the order the outputs list them, with the key they are written under (kWh per
// metre) and their French label.
struct CEnergyBalanceTerm {
    const char* key;
    const char* label;
    double CEnergyBalance::*value;
};
inline constexpr CEnergyBalanceTerm kEnergyBalanceTerms[] = {
    {"source_kwh", "Source", &CEnergyBalance::sourceKwh},
    {"floor_kwh", "Plancher", &CEnergyBalance::floorKwh},
    {"outdoor_surface_kwh", "Surface ext\u00e9rieure", &CEnergyBalance::outdoorSurfaceKwh},
    {"bottom_kwh", "Fond", &CEnergyBalance::bottomKwh},
    {"left_kwh", "Bord gauche", &CEnergyBalance::leftKwh},
    {"right_kwh", "Bord droit", &CEnergyBalance::rightKwh},
    {"solar_kwh", "Soleil absorb\u00e9", &CEnergyBalance::solarKwh},
    {"geothermal_kwh", "Flux g\u00e9othermique du fond", &CEnergyBalance::geothermalKwh},
    {"walls_kwh", "Murs (chaleur cr\u00e9\u00e9e par leur traitement)", &CEnergyBalance::wallsKwh},
    {"storage_change_kwh", "Variation de la chaleur stock\u00e9e", &CEnergyBalance::storageChangeKwh},
    {"residual_kwh", "R\u00e9sidu", &CEnergyBalance::residualKwh},
};
