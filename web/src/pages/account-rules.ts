// The account popover's rules. No DOM here.
export interface ListedAccount {
  name: string;
  uuid: string;
  slim?: boolean;
  needsLogin?: boolean;
}

export function accountCaption(account: ListedAccount, activeUuid: string | null): string {
  if (account.needsLogin) return 'Sign in again';
  return account.uuid === activeUuid ? 'Selected' : 'Minecraft Java';
}

export const NAME_PATTERN = /^[A-Za-z0-9_]{3,16}$/;

export function nameCheckText(status: string): string {
  if (status === 'AVAILABLE') return 'Name available.';
  if (status === 'NOT_ALLOWED') return 'This name is not allowed.';
  return 'This name is not available.';
}

// Tracks which name check is current: every edit starts a new one, so a late answer is dropped.
export class NameCheck {
  counter = 0;
  confirmed = '';
  edited(): void {
    this.counter += 1;
    this.confirmed = '';
  }
  start(): number {
    return this.counter;
  }
  answer(ticket: number, name: string, status: string): string | null {
    if (ticket !== this.counter) return null;
    if (status === 'AVAILABLE') this.confirmed = name;
    return nameCheckText(status);
  }
  canChange(fieldValue: string): boolean {
    return this.confirmed !== '' && fieldValue.trim() === this.confirmed;
  }
}
