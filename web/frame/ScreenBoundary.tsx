import { Component, type ReactNode } from 'react';
import { ErrorState } from './states';

export const SCREEN_FAILED_TEXT = 'Não foi possível mostrar esta tela.';

interface Props {
  /** Names the route shown: another route starts without the failure. */
  routeKey: string;
  children: ReactNode;
}

interface State {
  failed: boolean;
  routeKey: string;
}

/**
 * Keeps a screen that throws while rendering (a stored record of an
 * unexpected shape, say) from blanking the whole page: the shell stays, and
 * the screen's place shows the usual error block with "Tentar de novo".
 */
export class ScreenBoundary extends Component<Props, State> {
  state: State = { failed: false, routeKey: this.props.routeKey };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.routeKey === state.routeKey ? null : { failed: false, routeKey: props.routeKey };
  }

  // The failed screen is gone: trying again mounts it anew, with a fresh load.
  private retry = () => this.setState({ failed: false });

  render() {
    if (this.state.failed) {
      return (
        <div className="pagina">
          <ErrorState texto={SCREEN_FAILED_TEXT} tentarDeNovo={this.retry} />
        </div>
      );
    }
    return this.props.children;
  }
}
