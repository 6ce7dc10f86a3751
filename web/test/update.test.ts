import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  restartSoundDue, revisionAccepted, updateClickCommand, updateIcon, updateLabel, updateNotice, type UpdateView,
} from '../src/shell/update-rules';

const state = (status: string, message = '', downloaded = 0, total = 0): UpdateView => ({ status, message, downloaded, total });

describe('update button', () => {
  it('shows each status with its label, icon and next step', () => {
    const rows: [UpdateView, string, string, string | null][] = [
      [state('unconfigured', 'Update service is not configured.'), 'Check for updates', 'download', 'check_updates'],
      [state('checking', 'Checking for updates…'), 'Checking for updates…', 'refresh', null],
      [state('current', 'Launcher is up to date.'), 'Check for updates', 'download', 'check_updates'],
      [state('available', 'An update is available.'), 'Download update', 'download', 'download_update'],
      [state('downloading', 'Downloading update…', 1, 3), 'Downloading update… 33%', 'refresh', null],
      [state('downloading', 'Downloading update…', 5, 0), 'Downloading update…', 'refresh', null],
      [state('ready', 'Update ready. Restart to install.'), 'Install and restart', 'check', 'install_update'],
      [state('restarting', 'Restarting soon'), 'Restarting soon', 'refresh', null],
      [state('installing', 'Installing'), 'Installing', 'refresh', null],
      [state('error', 'Update service is unavailable.'), 'Check for updates', 'download', 'check_updates'],
    ];
    for (const [s, label, icon, command] of rows) {
      assert.equal(updateLabel(s), label, s.status);
      assert.equal(updateIcon(s.status), icon, s.status);
      assert.equal(updateClickCommand(s.status), command, s.status);
    }
  });

  it('notices each status and message once, quiet ones only after a click', () => {
    const current = state('current', 'Launcher is up to date.');
    assert.equal(updateNotice(current, null, false), null);
    assert.deepEqual(updateNotice(current, null, true), { text: 'Launcher is up to date.', ms: 5000 });
    assert.equal(updateNotice(current, { status: 'current', message: 'Launcher is up to date.' }, true), null);
    assert.deepEqual(updateNotice(state('restarting', 'In 10 seconds'), null, false), { text: 'In 10 seconds', ms: 10000 });
    assert.deepEqual(updateNotice(state('error', 'Nope.'), { status: 'current', message: 'Nope.' }, false), { text: 'Nope.', ms: 5000 });
    assert.equal(updateNotice(state('checking', 'Checking for updates…'), null, true), null);
    assert.equal(updateNotice(state('error', ''), null, true), null);
  });

  it('drops older revisions and plays the sound once per restart', () => {
    assert.equal(revisionAccepted(7, 9), false);
    assert.equal(revisionAccepted(9, 9), true);
    assert.equal(revisionAccepted(0, -1), true);
    assert.equal(revisionAccepted(undefined, 9), true);
    assert.equal(restartSoundDue('restarting', 'ready'), true);
    assert.equal(restartSoundDue('restarting', 'restarting'), false);
    assert.equal(restartSoundDue('restarting', null), true);
    assert.equal(restartSoundDue('ready', 'restarting'), false);
  });
});
