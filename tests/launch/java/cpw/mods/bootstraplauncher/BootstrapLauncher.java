package cpw.mods.bootstraplauncher;

// Stands in for a loader's launch class: tells which one ran and with which ignore list, then
// starts the game's main class found on the class path.
public class BootstrapLauncher {
  public static void main(String[] args) throws Exception {
    System.out.println("loader main cpw.mods.bootstraplauncher.BootstrapLauncher");
    System.out.println("ignoreList=" + System.getProperty("ignoreList"));
    System.out.println("classpath=" + System.getProperty("java.class.path"));
    Class.forName("net.minecraft.client.main.Main").getMethod("main", String[].class).invoke(null, (Object) args);
  }
}
