// The rounding and prepayment settings a dialog needs: the ones its opener passes, else the
// program's own, read once when the dialog opens (the defaults until they arrive).
import { getGameSettings, isDesktopShell, type GameSettings } from '$lib/commands';

export type SaleSettings = Pick<GameSettings, 'roundingStep' | 'roundingMode' | 'prepayByDefault'>;

export const DEFAULT_SALE_SETTINGS: SaleSettings = {
  roundingStep: 1000,
  roundingMode: 'up',
  prepayByDefault: false
};

export async function loadSaleSettings(): Promise<SaleSettings> {
  if (!isDesktopShell()) return DEFAULT_SALE_SETTINGS;
  try {
    return await getGameSettings();
  } catch {
    return DEFAULT_SALE_SETTINGS;
  }
}
