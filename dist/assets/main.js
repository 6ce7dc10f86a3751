import { invoke } from './bridge.js';

const app = document.getElementById('app');

function show(label, value, id) {
  const row = document.createElement('p');
  row.className = 'row';
  const name = document.createElement('span');
  name.textContent = label;
  const text = document.createElement('span');
  text.id = id;
  text.textContent = value;
  row.append(name, text);
  return row;
}

async function start() {
  const title = document.createElement('h1');
  title.textContent = 'Velmora Launcher';
  try {
    const state = await invoke('get_state');
    app.replaceChildren(title, show('Data folder: ', String(state?.dataPath ?? ''), 'data-path'));
  } catch (error) {
    app.replaceChildren(title, show('', String(error), 'error'));
  }
}

start();
