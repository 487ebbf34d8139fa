// The page side of the process plug-in.
import { invoke } from './core';

/** Starts the application again; the host ends this copy, so no answer comes. */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}

export { relaunch as hostRestart };
