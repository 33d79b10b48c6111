// Who made this build; shown at the foot of the open sidebar.
export const DEVELOPER = {
  team: 'Tollivan Team',
  site: 'https://tollivan.app',
  siteLabel: 'tollivan.app',
  mail: 'support@tollivan.app',
};
