// A repeated request to the service: a new round never starts while the last one is unanswered,
// a failure is reported once (not again on every later failed round), and the first success
// afterwards reports the recovery.

export class PollRound {
  private pending = false;
  private failing = false;

  get busy(): boolean {
    return this.pending;
  }

  get failed(): boolean {
    return this.failing;
  }

  // Whether a round may start now; when it may, it counts as pending until `end`.
  begin(): boolean {
    if (this.pending) return false;
    this.pending = true;
    return true;
  }

  // Ends the round: 'failed' the first time it fails, 'recovered' on the first success after a
  // failure, else null.
  end(ok: boolean): 'failed' | 'recovered' | null {
    this.pending = false;
    if (ok === !this.failing) return null;
    this.failing = !ok;
    return ok ? 'recovered' : 'failed';
  }

  // A failure reported elsewhere (a first load): later failed rounds stay quiet.
  noteFailure(): void {
    this.failing = true;
  }

  // Forgets a failure (another account, another page).
  reset(): void {
    this.failing = false;
  }
}
