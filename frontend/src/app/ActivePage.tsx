import { DocumentsPage } from '../features/documents/DocumentsPage';
import { HelpRequestPage } from '../features/help/HelpRequestPage';
import { SettingsPage } from '../features/settings/SettingsPage';
import { PlaceholderPage } from '../features/placeholder/PlaceholderPage';
import { StatusPage } from '../features/status/StatusPage';
import { UsersPage } from '../features/users/UsersPage';
import { useFrame } from '../lib/frame/context';
import { PAGES } from './pages';

/** Only the active page exists; leaving a page discards its own state. */
export function ActivePage() {
  const page = useFrame((s) => s.page);
  switch (page) {
    case 'status':
      return <StatusPage />;
    case 'settings':
      return <SettingsPage />;
    case 'users':
      return <UsersPage />;
    case 'documents':
      return <DocumentsPage />;
    case 'help_request':
      return <HelpRequestPage />;
    default:
      return <PlaceholderPage title={PAGES.find((entry) => entry.key === page)!.label} />;
  }
}
